#pragma once

#include <cstdint>

namespace mlrt {

// IEEE half precision, rounded to nearest even; -10000, the masks' hiding value, is exact.
uint16_t floatToHalf(float value);
float halfToFloat(uint16_t value);
// The value as the nearest half holds it.
float roundThroughHalf(float value);

// Whole rows, with the processor's F16C conversions where it has them; the values are the same either way.
void halfRowToFloat(const uint16_t* in, float* out, int64_t count);
void floatRowToHalf(const float* in, uint16_t* out, int64_t count);
// out may be in.
void roundRowThroughHalf(const float* in, float* out, int64_t count);

}
