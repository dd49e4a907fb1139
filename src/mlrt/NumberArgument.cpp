/*
 * Parses a command-line argument as a floating-point or whole number, checks it against the
 * option's bounds, and returns either the number or an error. Both readers share one parser and
 * one refusal, so unparsable text and an out-of-range number get the same message.
 */
#include "NumberArgument.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace mlrt {
namespace {

std::string shortest(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// from_chars skips no leading space and takes no plus sign. For "3x" it reads 3 but stops at the
// x, so the end check fails; empty text is an error.
template <typename Number>
bool parsesWhole(const std::string& text, Number& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}

Result<double> NumberArgument::read(const std::string& text) const
{
    double value = 0;
    if (!parsesWhole(text, value) || !std::isfinite(value) || value < lowest || value > highest)
        return refusal(text);
    return value;
}

Result<long long> NumberArgument::readWhole(const std::string& text) const
{
    // Parsing into an integer stops "3.5" at the point, so it is refused.
    long long value = 0;
    if (!parsesWhole(text, value) || double(value) < lowest || double(value) > highest)
        return refusal(text);
    return value;
}

Error NumberArgument::refusal(const std::string& text) const
{
    // An option without an upper bound has highest at infinity; only finite numbers are taken even then.
    const std::string range = std::isinf(highest) ? " of at least " + shortest(lowest)
                                                  : " from " + shortest(lowest) + " to " + shortest(highest);
    return Error{Error::Code::invalidInput, option + " needs " + meaning + range + ", not \"" + text + "\""};
}

}
