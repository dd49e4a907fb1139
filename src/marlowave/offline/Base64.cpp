/*
 * Decodes base64 in a single pass, collecting six bits per character and emitting three bytes for
 * each full group of four, then the one or two bytes of a shorter last group.
 */
#include "Base64.h"

#include <string>

namespace marlowave {

namespace {

int sextet(char c)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto position = alphabet.find(c);
    return position == std::string::npos ? -1 : static_cast<int>(position);
}

}

std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    std::uint32_t group = 0;
    int held = 0;
    bool padded = false;
    for (char c : text) {
        // The number of padding characters is not checked, as the characters held already tell how
        // many bytes remain: "TQ" and "TQ==" both give the byte 77.
        if (c == '=') {
            padded = true;
            continue;
        }
        const int value = sextet(c);
        if (value < 0)
            continue;
        if (padded)
            return std::nullopt;
        group = (group << 6) | static_cast<std::uint32_t>(value);
        if (++held == 4) {
            // The cast keeps the low eight bits, so no masking is needed after the shift.
            bytes.push_back(static_cast<std::uint8_t>(group >> 16));
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
            bytes.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            held = 0;
        }
    }
    // One character brings six bits, too few for a byte.
    if (held == 1)
        return std::nullopt;
    // Two characters hold 12 bits, one byte and four spare bits; three hold 18, two bytes and two
    // spare. Spare bits are dropped unchecked.
    if (held == 2)
        bytes.push_back(static_cast<std::uint8_t>(group >> 4));
    if (held == 3) {
        bytes.push_back(static_cast<std::uint8_t>(group >> 10));
        bytes.push_back(static_cast<std::uint8_t>(group >> 2));
    }
    return bytes;
}

}
