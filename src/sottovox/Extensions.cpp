/*
 * Small helpers for text, segments and rounding that share no state; the text ones return new
 * strings and leave the caller's untouched.
 */
#include "Extensions.h"

#include <cmath>
#include <fnmatch.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace sottovox {

std::vector<std::string> filterByGlob(const std::vector<std::string>& texts, const std::string& pattern)
{
    std::vector<std::string> out;
    for (const std::string& text : texts) {
        if (fnmatch(pattern.c_str(), text.c_str(), 0) == 0)
            out.push_back(text);
    }
    return out;
}

// A count of zero or less removes nothing.
std::string trimTrailingCharacter(std::string text, char character, int count)
{
    for (int removed = 0; removed < count && !text.empty() && text.back() == character; ++removed)
        text.pop_back();
    return text;
}

std::string trimTokenBrackets(const std::string& text)
{
    const char* brackets = "<|>";
    std::size_t first = text.find_first_not_of(brackets);
    if (first == std::string::npos)
        return {};
    // For "<|en|>" the first kept index is 2 and the last is 3, so the length is 3 - 2 + 1 = 2 and
    // "en" remains.
    return text.substr(first, text.find_last_not_of(brackets) - first + 1);
}

std::string normalizedText(const std::string& text)
{
    icu::UnicodeString lowered = icu::UnicodeString::fromUTF8(text);
    lowered.toLower();
    // Must precede the punctuation filter, which would delete the hyphen and join the words.
    lowered.findAndReplace(u"-", u" ");
    icu::UnicodeString kept;
    for (int32_t i = 0; i < lowered.length();) {
        UChar32 c = lowered.char32At(i);
        i += U16_LENGTH(c);
        if (u_ispunct(c))
            continue;
        // Compares with the last kept character, so "a , b" becomes "a b" even though a comma
        // stood between the spaces.
        if (c == u' ' && kept.length() > 0 && kept.charAt(kept.length() - 1) == u' ')
            continue;
        kept.append(c);
    }
    int32_t start = 0;
    int32_t end = kept.length();
    while (start < end && u_isWhitespace(kept.char32At(start)))
        ++start;
    while (end > start && u_isWhitespace(kept.char32At(end - 1)))
        --end;
    std::string out;
    kept.tempSubStringBetween(start, end).toUTF8String(out);
    return out;
}

bool containsSegmentStart(const std::vector<TranscriptionSegment>& segments, float start)
{
    for (const TranscriptionSegment& segment : segments) {
        // Exact float equality, with no tolerance.
        if (segment.start == start)
            return true;
    }
    return false;
}

float roundedToDecimalPlaces(float value, int places)
{
    // 3.14159 at 2 places scales to 314.159, rounds to 314 and returns 3.14.
    float scale = std::pow(10.0f, static_cast<float>(places));
    return std::round(value * scale) / scale;
}

} // namespace sottovox
