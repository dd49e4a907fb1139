#pragma once

#include <vector>

namespace marlowave {

// Centre-aligned linear interpolation from one sequence length to another, built once per pair of lengths.
struct LinearResamplingMap {
    std::vector<int> lowerIndices;
    std::vector<int> upperIndices;
    std::vector<float> lowerWeights;
    std::vector<float> upperWeights;
    int maxIndex = 0;
    int targetCount = 0;
};

// Both counts must be above 0.
LinearResamplingMap makeLinearResamplingMap(int sourceCount, int targetCount);

// `values` must hold more than map.maxIndex entries; no values give no values.
std::vector<float> applyLinearResampling(const std::vector<float>& values, const LinearResamplingMap& map);

}
