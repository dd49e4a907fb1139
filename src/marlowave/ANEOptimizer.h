#pragma once

#include "Result.h"

#include <mlrt/MultiArray.h>

#include <cstdint>
#include <vector>

namespace marlowave {

// The aligned allocation without clearing, for arrays filled before use, plus a Float16 copy.
class ANEOptimizer {
public:
    static constexpr std::int64_t alignment = 64;
    static constexpr std::int64_t rowMultiple = 16;
    enum class ModelType { encoder, decoder, joint };

    // Failures carry "Failed to allocate ANE-aligned memory" or "ANE memory allocation error: …".
    static Result<mlrt::MultiArray> createAlignedArray(const std::vector<std::int64_t>& shape, mlrt::ElementType type);
    static Result<mlrt::MultiArray> makeFloat16Copy(const mlrt::MultiArray& source);
    static Result<mlrt::MultiArray> createZeroCopyView(const mlrt::MultiArray& source,
                                                       const std::vector<std::int64_t>& shape, std::int64_t offset);
};

}
