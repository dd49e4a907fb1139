#pragma once

#include "mlrt/Result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mlrt {

// A tensor read from a checkpoint or an array file, viewed in place: its element type, shape and
// strides (in elements) over bytes that the view keeps alive. The readers check before handing one
// out that every element the shape and strides reach lies inside those bytes.
class StoredTensor {
public:
    enum class DType { float64, float32, float16, bfloat16, int64, int32, int16, int8, uint8, boolean };

    StoredTensor() = default;
    StoredTensor(DType type, std::vector<int64_t> shape, std::vector<int64_t> strides, const uint8_t* first,
                 std::shared_ptr<const void> keepAlive);

    // Checks shape and strides against the bytes [base, base + bytes) before making the view.
    static Result<StoredTensor> make(DType type, std::vector<int64_t> shape, std::vector<int64_t> strides,
                                     int64_t elementOffset, const uint8_t* base, size_t bytes,
                                     std::shared_ptr<const void> keepAlive);
    // How many bytes of its storage a view reaches: the end of its last element, 0 when it has none.
    static Result<uint64_t> bytesReached(DType type, const std::vector<int64_t>& shape, const std::vector<int64_t>& strides,
                                         int64_t elementOffset);
    static std::vector<int64_t> contiguousStrides(const std::vector<int64_t>& shape);
    static size_t elementSize(DType type);
    static const char* typeName(DType type);

    DType type() const { return m_type; }
    const std::vector<int64_t>& shape() const { return m_shape; }
    const std::vector<int64_t>& strides() const { return m_strides; }
    int64_t elementCount() const;
    // The values as 32-bit floats in row-major order, whatever the stored type and strides.
    std::vector<float> toFloat() const;
    // The same in 64-bit floats, for maths that needs the precision (an eigenproblem).
    std::vector<double> toDouble() const;
    std::string shapeText() const;

private:
    double element(int64_t offset) const;
    template <typename T>
    std::vector<T> convert() const;

    DType m_type = DType::float32;
    std::vector<int64_t> m_shape;
    std::vector<int64_t> m_strides;
    const uint8_t* m_first = nullptr;
    std::shared_ptr<const void> m_keepAlive;
};

}
