#pragma once

#include "LogitsView.h"

#include <cstdint>

namespace sottovox {

// Numerically stable log-softmax pieces over logits divided by a temperature, without a copy of the logits.
namespace LogProbabilities {

struct Normaliser {
    float maximum = 0;     // largest scaled logit
    float logSum = 0;      // log of the sum of exp(scaled - maximum)
    std::int64_t argmax = 0;
    // log-probability of a scaled logit
    float of(float scaled) const { return scaled - maximum - logSum; }
};

// Over [begin, end) with every logit divided by temperature (1 for none); -inf logits count as zero mass.
Normaliser normalise(const LogitsView& logits, std::int64_t begin, std::int64_t end, float temperature = 1.0f);
// Largest logit of [begin, end), -inf when empty.
float maximum(const LogitsView& logits, std::int64_t begin, std::int64_t end);

} // namespace LogProbabilities

} // namespace sottovox
