#pragma once

#include <cstdio>
#include <string>

namespace marlowave {

// One number through a printf-style format, for texts with a fixed number of decimals.
inline std::string formattedNumber(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}
