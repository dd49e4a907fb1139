/*
 * Stretches or shrinks a series by linear interpolation in two steps: one function works out which
 * two source values each output mixes and in what shares, and the other applies that map to the
 * values.
 */
#include "LinearResamplingMap.h"

#include <algorithm>
#include <cmath>

namespace marlowave {

// Both counts must be positive for a usable map.
LinearResamplingMap makeLinearResamplingMap(int sourceCount, int targetCount)
{
    LinearResamplingMap map;
    map.targetCount = targetCount;
    const float scale = static_cast<float>(targetCount) / static_cast<float>(sourceCount);
    const float last = static_cast<float>(sourceCount - 1);
    for (int i = 0; i < targetCount; ++i) {
        // Lines up the centres of the cells. From 4 values to 2 the positions are 0.5 and 2.5, so
        // each output is the mean of two neighbours.
        float x = (static_cast<float>(i) + 0.5f) / scale - 0.5f;
        // Positions outside the source are held at its ends, which repeats the edge values. From 2
        // to 4, the first position −0.25 becomes 0 and the last, 1.25, becomes 1.
        x = x > 0 ? std::min(x, last) : 0.0f;
        const int lower = static_cast<int>(std::floor(x));
        // At the last value there is no right neighbour, so both indices name the same element.
        const int upper = std::min(lower + 1, sourceCount - 1);
        const float fraction = x - static_cast<float>(lower);
        map.lowerIndices.push_back(lower);
        map.upperIndices.push_back(upper);
        map.lowerWeights.push_back(1.0f - fraction);
        map.upperWeights.push_back(fraction);
        map.maxIndex = std::max(map.maxIndex, upper);
    }
    return map;
}

// The indices are used unchecked, so the values must be as many as the source count the map was
// made for. Empty input gives empty output.
std::vector<float> applyLinearResampling(const std::vector<float>& values, const LinearResamplingMap& map)
{
    if (values.empty())
        return {};
    std::vector<float> out(static_cast<std::size_t>(map.targetCount));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = values[map.upperIndices[i]] * map.upperWeights[i] + values[map.lowerIndices[i]] * map.lowerWeights[i];
    return out;
}

}
