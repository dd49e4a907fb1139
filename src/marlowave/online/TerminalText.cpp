/*
 * Copies text to the output one character at a time, replacing what a terminal could act on or not
 * decode. ASCII goes through escapedAscii; for other bytes sequenceLength decides whether a whole
 * sequence is taken or a single byte escaped.
 */
#include "TerminalText.h"

#include <cstdio>

namespace marlowave {

namespace {

std::string hexEscape(const char* format, unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The length of the well-formed UTF-8 sequence starting at `at`, or 0 when the byte there starts none.
std::size_t sequenceLength(const std::string& text, std::size_t at)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    // Continuation bytes, 0xC0 and 0xC1 get 0. Leads above 0xF4 fall into the three-byte case and
    // are refused on the next line.
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
            return 0;
    return length;
}

std::string escapedAscii(unsigned char c)
{
    switch (c) {
    case '\n':
        return "\\n";
    case '\t':
        return "\\t";
    case '\r':
        return "\\r";
    case '\\':
        return "\\\\";
    default:
        return c < 0x20 || c == 0x7F ? hexEscape("\\x%02X", c) : std::string(1, char(c));
    }
}

}

std::string terminalText(const std::string& text)
{
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            shown += escapedAscii(c);
            ++at;
            continue;
        }
        const std::size_t length = sequenceLength(text, at);
        if (length == 0) {
            shown += hexEscape("\\x%02X", c);
            ++at;
        } else if (c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
            shown += hexEscape("\\u%04X", static_cast<unsigned char>(text[at + 1]));
            at += 2;
        } else {
            shown.append(text, at, length);
            at += length;
        }
    }
    return shown;
}

}
