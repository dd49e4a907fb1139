#pragma once

#include "ElementType.h"
#include "Result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace mlrt {

// An n-dimensional array of one element type with shape and strides counted in elements. Copies share
// the same memory. The memory is owned (zero-filled), external with an optional deleter that runs when
// the last array over it goes, or a view into another array's memory.
class MultiArray {
public:
    using Deleter = std::function<void(void*)>;

    // An empty array with no memory; assign a made one before use.
    MultiArray() = default;

    // Contiguous, 64-byte aligned, every element zero.
    static Result<MultiArray> make(std::vector<int64_t> shape, ElementType type);
    // Over memory the caller provides; strides empty means contiguous. Without a deleter the memory is
    // only borrowed and must outlive every array over it.
    static Result<MultiArray> wrap(void* data, std::vector<int64_t> shape, ElementType type,
                                   std::vector<int64_t> strides = {}, Deleter deleter = {});
    static std::vector<int64_t> contiguousStrides(const std::vector<int64_t>& shape);

    // Shares this array's memory from an element offset; refused when any element lies outside it.
    Result<MultiArray> view(std::vector<int64_t> shape, int64_t elementOffset, std::vector<int64_t> strides = {}) const;

    ElementType type() const { return m_type; }
    const std::vector<int64_t>& shape() const { return m_shape; }
    const std::vector<int64_t>& strides() const { return m_strides; }
    int64_t count() const;
    bool isContiguous() const;
    void* data() const { return m_data; }
    // Identifies the memory this array lives in; views and copies share it, a new array never reuses it.
    uint64_t storageId() const;
    // Expires when the last array over this memory goes, so a cache keyed by storageId() can drop entries
    // that nothing can ask for again.
    std::weak_ptr<const void> storageLifetime() const { return m_storage; }

    // Element offset of a multi-index: the sum of index times stride over the dimensions both have.
    int64_t linearOffset(const std::vector<int64_t>& index) const;
    // Element offset of the i-th element in row-major order of the shape.
    int64_t offsetOfElement(int64_t i) const;

    // Reads and writes convert to and from the element type; i counts in row-major order of the shape.
    // Writes are const: an array is a handle, and its copies share the elements.
    double value(int64_t i) const;
    void setValue(int64_t i, double value) const;
    double valueAt(const std::vector<int64_t>& index) const;
    void setValueAt(const std::vector<int64_t>& index, double value) const;
    void fill(double value) const;

private:
    struct Storage;

    double read(int64_t offset) const;
    void write(int64_t offset, double value) const;
    // Lowest and highest element offsets any index reaches, relative to data().
    std::pair<int64_t, int64_t> span() const;

    std::shared_ptr<Storage> m_storage;
    void* m_data = nullptr;
    ElementType m_type = ElementType::float32;
    std::vector<int64_t> m_shape;
    std::vector<int64_t> m_strides;
};

}
