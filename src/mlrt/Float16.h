#pragma once

#include <cstdint>

namespace mlrt {

// IEEE half precision, rounded to nearest even; -10000, the masks' hiding value, is exact.
uint16_t floatToHalf(float value);
float halfToFloat(uint16_t value);

}
