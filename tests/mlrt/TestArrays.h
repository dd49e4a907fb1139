#pragma once

#include "mlrt/MultiArray.h"

#include <cstdint>
#include <vector>

// Arrays the Whisper runtime tests feed and compare.
namespace TestArrays {

// Every element in order, as floats.
inline std::vector<float> valuesOf(const mlrt::MultiArray& array)
{
    std::vector<float> values(size_t(array.count()));
    for (int64_t i = 0; i < array.count(); ++i)
        values[size_t(i)] = float(array.value(i));
    return values;
}

// A tiny model's encoder output, [1, 64, 1, 1500] halves in [-1, 1), the same for the same seed.
inline mlrt::MultiArray randomEncoderOutput(uint32_t seed)
{
    mlrt::MultiArray embeds = mlrt::MultiArray::make({1, 64, 1, 1500}, mlrt::ElementType::float16).value();
    for (int64_t i = 0; i < embeds.count(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        embeds.setValue(i, (double(seed >> 8) / double(1 << 24) - 0.5) * 2.0);
    }
    return embeds;
}

}
