#pragma once

#include "marlowave/speakers/L2Normalize.h"

#include <cmath>
#include <cstddef>
#include <vector>

// Voice prints of 256 values with known cosine distances between them.
namespace voices {

constexpr std::size_t size = 256;

// The unit print along one axis; prints of different axes are at distance 1.
inline std::vector<float> axis(std::size_t index)
{
    std::vector<float> print(size, 0.0f);
    print[index] = 1.0f;
    return print;
}

// A unit print at the given cosine distance from axis(from), leaning towards axis(towards).
inline std::vector<float> atDistance(float distance, std::size_t from = 0, std::size_t towards = 1)
{
    const float cosine = 1.0f - distance;
    std::vector<float> print(size, 0.0f);
    print[from] = cosine;
    print[towards] = std::sqrt(1.0f - cosine * cosine);
    return marlowave::l2Normalize(print);
}

}
