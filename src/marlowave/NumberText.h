#pragma once

#include <string>

namespace marlowave {

// The shortest text that reads back as the same double, with ".0" on whole numbers: 48000.0, 0.5.
std::string shortestDecimal(double value);

}
