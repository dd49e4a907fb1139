#pragma once

#include <mlrt/MultiArray.h>

#include <cstdint>

namespace marlowave {

// Writes `count` values at row-major element `first` of the array's shape, through its strides, so
// aligned arrays whose rows are padded receive each value where the model reads it.
void writeRowMajor(const mlrt::MultiArray& array, std::int64_t first, const float* values, std::int64_t count);

}
