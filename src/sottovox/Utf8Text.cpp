/*
 * Checks, decodes and builds UTF-8 one character at a time. repaired and codePoints share the same
 * walk: validLength accepts a sequence or returns 0, and then invalidLength tells how many bytes
 * one replacement character stands for. Both helpers must use the same byte ranges, or the walk
 * would skip good bytes or split a bad sequence differently.
 */
#include "Utf8Text.h"

#include <unicode/uchar.h>

namespace sottovox::Utf8Text {

namespace {

// Length of the valid sequence at i, or 0 when the bytes there start no valid character.
size_t validLength(const std::string& s, size_t i, char32_t& codePoint)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    size_t length = 0;
    // Bounds for the second byte, which some leads narrow. 0xE0 and 0xF0 raise the lower one to
    // exclude overlong forms; 0xED lowers the upper one to exclude surrogates, and 0xF4 to stop at
    // U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // Keeps the payload bits of the lead. For E2 82 AC the mask is 0x0F, giving 2, then 0x82, then
    // 0x20AC.
    codePoint = lead & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
        if (i + k >= s.size())
            return 0;
        const unsigned char next = byte(i + k);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    return length;
}

// How many bytes of the maximal invalid subsequence at i: the lead and the continuation bytes it accepts.
size_t invalidLength(const std::string& s, size_t i)
{
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    size_t expected = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 1;
    // Starting at 1 means that even a stray byte is consumed, so the callers' loops always
    // advance. E2 82 41 gives 2, which leaves the 0x41 to be read as a character of its own.
    size_t k = 1;
    for (; k < expected && i + k < s.size(); ++k) {
        const unsigned char next = static_cast<unsigned char>(s[i + k]);
        unsigned char low = 0x80, high = 0xBF;
        if (k == 1) {
            low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
        }
        if (next < low || next > high)
            break;
    }
    return k;
}

} // namespace

std::string repaired(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        char32_t codePoint = 0;
        if (const size_t length = validLength(bytes, i, codePoint)) {
            out.append(bytes, i, length);
            i += length;
        } else {
            out += replacementCharacter;
            i += invalidLength(bytes, i);
        }
    }
    return out;
}

std::vector<char32_t> codePoints(const std::string& text)
{
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        char32_t codePoint = 0xFFFD;
        const size_t length = validLength(text, i, codePoint);
        // A failed check may leave a half-built value in codePoint, so the length decides and not
        // the variable.
        out.push_back(length ? codePoint : 0xFFFD);
        i += length ? length : invalidLength(text, i);
    }
    return out;
}

// Picks the shortest form by range: U+00E9 becomes C3 A9. The value is not checked, so the caller
// must pass a code point of at most U+10FFFF that is no surrogate.
void append(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string trimmedBlanks(const std::string& text)
{
    // Comparing single bytes is enough, as the bytes of a multi-byte character are all 0x80 or
    // above.
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace sottovox::Utf8Text
