/*
 * Writes doubles as text, in shortest or fixed form.
 */
#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace sottovox {

std::string shortestText(double value)
{
    // Handled first because "nan" and "inf" hold neither a point nor an "e" and would otherwise
    // get ".0".
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    std::string out(text, end);
    // to_chars writes 16000 without a point, so ".0" is added; "1e+20" is left alone.
    if (out.find_first_of(".e") == std::string::npos)
        out += ".0";
    return out;
}

std::string fixedText(double value, int decimals)
{
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

} // namespace sottovox
