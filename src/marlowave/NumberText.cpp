/*
 * Formats floating-point numbers as short text through std::to_chars.
 */
#include "NumberText.h"

#include <charconv>

namespace marlowave {

namespace {

template <typename Number>
std::string shortestText(Number value)
{
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value);
    std::string out(text, result.ptr);
    // Text with a point, exponent, "inf" or "nan" stays as it is: 1e+20 is kept, 48000 becomes
    // 48000.0.
    if (out.find_first_of(".einn") == std::string::npos)
        out += ".0";
    return out;
}

}

std::string shortestDecimal(double value)
{
    return shortestText(value);
}

std::string shortestFloatDecimal(float value)
{
    return shortestText(value);
}

}
