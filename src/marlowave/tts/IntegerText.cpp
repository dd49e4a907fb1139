/*
 * Parses a whole string as a signed 64-bit integer, giving nothing for partial or overflowing
 * input.
 */
#include "IntegerText.h"

#include <charconv>

namespace marlowave {

std::optional<std::int64_t> IntegerText::parse(std::string_view text)
{
    // std::from_chars accepts no plus sign, so it is stripped; without the next check "+-5" would
    // pass as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return std::nullopt;
    }
    if (text.empty() || (text.front() == '-' && text.size() == 1))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}
