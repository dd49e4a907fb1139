/*
 * Carries sampled tokens, their log probabilities and a completion flag together.
 */
#pragma once

#include <cstdint>
#include <vector>

namespace sottovox {

struct SamplingResult {
    std::vector<std::int64_t> tokens;
    std::vector<float> logProbs;
    bool completed = false;
};

} // namespace sottovox
