#pragma once

#include "SamplingResult.h"

#include "mlrt/MultiArray.h"

namespace sottovox {

// Chooses the next token from filtered logits and says when the window is complete.
class TokenSampling {
public:
    virtual ~TokenSampling() = default;
    virtual SamplingResult update(const std::vector<std::int64_t>& tokens, const mlrt::MultiArray& logits,
                                  const std::vector<float>& logProbs) = 0;
    virtual SamplingResult finalize(const std::vector<std::int64_t>& tokens, const std::vector<float>& logProbs) = 0;
};

} // namespace sottovox
