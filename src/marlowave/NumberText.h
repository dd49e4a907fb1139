#pragma once

#include <string>

namespace marlowave {

// The shortest text that reads back as the same double, with ".0" on whole numbers: 48000.0, 0.5.
std::string shortestDecimal(double value);
// The same for a single-precision value, read back as a float: 0.5, 0.7, not 0.699999988079071.
std::string shortestFloatDecimal(float value);

}
