#pragma once

#include "mlrt/MultiArray.h"

#include <cstdint>
#include <vector>

namespace sottovox {

// Forbids tokens by setting their logits to -inf in place, given the window's tokens so far.
class LogitsFiltering {
public:
    virtual ~LogitsFiltering() = default;
    virtual void maskLogits(const mlrt::MultiArray& logits, const std::vector<std::int64_t>& tokens) const = 0;
};

} // namespace sottovox
