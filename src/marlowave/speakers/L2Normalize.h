#pragma once

#include <span>
#include <vector>

namespace marlowave {

// The vector scaled by 1 / max(L2 norm, 1e-12): an empty vector stays empty, an all-zero one all zeros.
std::vector<float> l2Normalize(std::span<const float> values);

// The sum of the squared elements.
float sumOfSquares(std::span<const float> values);

}
