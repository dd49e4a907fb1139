/*
 * Brings vectors to unit length, and exposes the squared sum so that callers can test a print's
 * magnitude without taking a square root.
 */
#include "L2Normalize.h"

#include <algorithm>
#include <cmath>

namespace marlowave {

float sumOfSquares(std::span<const float> values)
{
    float sum = 0;
    for (float value : values)
        sum += value * value;
    return sum;
}

std::vector<float> l2Normalize(std::span<const float> values)
{
    const float scale = 1.0f / std::max(std::sqrt(sumOfSquares(values)), 1e-12f);
    std::vector<float> normalised(values.begin(), values.end());
    for (float& value : normalised)
        value *= scale;
    return normalised;
}

}
