/*
 * Reads an id as a number in two steps: the characters are checked by hand, the range by
 * std::from_chars.
 */
#include "DecimalId.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace marlowave {

std::optional<std::int64_t> decimalIdValue(std::string_view id)
{
    bool negative = false;
    // from_chars accepts no leading "+", so the sign is cut off and only a minus is put back: "+7"
    // is parsed as "7".
    if (!id.empty() && (id.front() == '+' || id.front() == '-')) {
        negative = id.front() == '-';
        id.remove_prefix(1);
    }
    if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Parsed with its sign so that the lowest 64-bit value is in range.
    std::string text = negative ? "-" + std::string(id) : std::string(id);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}
