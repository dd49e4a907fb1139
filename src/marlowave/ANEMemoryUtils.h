#pragma once

#include "Result.h"

#include <mlrt/MultiArray.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace marlowave {

// Aligned model arrays: 64-byte aligned blocks whose rows (rank 2 and up) start on a multiple of
// 16 elements, owned by the array that wraps them.
class ANEMemoryUtils {
public:
    static constexpr std::int64_t alignment = 64;
    static constexpr std::int64_t rowMultiple = 16;

    enum class ANEMemoryError { allocationFailed, invalidShape, unsupportedDataType };
    static const char* errorName(ANEMemoryError error);

    static std::size_t elementSize(mlrt::ElementType type);
    static std::vector<std::int64_t> alignedStrides(const std::vector<std::int64_t>& shape);
    // First stride × first dimension × element size, rounded up to 64 and never below 64.
    static std::size_t allocationBytes(const std::vector<std::int64_t>& shape, mlrt::ElementType type);

    static Result<mlrt::MultiArray> createAlignedArray(const std::vector<std::int64_t>& shape, mlrt::ElementType type,
                                                       bool zeroFill);
    // A view sharing the source's memory from an element offset (a negative offset counts as 0). Nothing
    // when its elements, measured through its strides, do not all lie inside the source.
    static std::optional<mlrt::MultiArray> zeroCopyView(const mlrt::MultiArray& source,
                                                        const std::vector<std::int64_t>& shape, std::int64_t offset,
                                                        std::optional<std::vector<std::int64_t>> strides = std::nullopt);
    // The same, refused with invalidShape.
    static Result<mlrt::MultiArray> createZeroCopyView(const mlrt::MultiArray& source, std::int64_t offset,
                                                       const std::vector<std::int64_t>& shape,
                                                       std::optional<std::vector<std::int64_t>> strides = std::nullopt);
    static bool isAligned64(const mlrt::MultiArray& array);
    // Reads the first and the last element, so both ends of the block are paged in.
    static void touchEnds(const mlrt::MultiArray& array);
};

}
