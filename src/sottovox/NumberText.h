#pragma once

#include <string>

namespace sottovox {

// A double's shortest text that reads back to the same value; whole numbers keep one ".0" ("16000.0").
std::string shortestText(double value);
// printf's "%.<decimals>f".
std::string fixedText(double value, int decimals);

} // namespace sottovox
