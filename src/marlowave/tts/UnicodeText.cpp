/*
 * Answers Unicode questions by turning UTF-8 into ICU's UTF-16 strings or into UTF-32 scalars, and
 * writing the result back as UTF-8. The scalar predicates read ICU's character properties, and
 * trimming and splitting are built on them through toScalars and fromScalars. No state is kept
 * between calls. Ill-formed UTF-8 does not fail: ICU's conversion puts U+FFFD in its place.
 * Lengths are cast to int32_t, so a text has to stay below 2 GiB.
 */
#include "UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace marlowave {

std::u32string UnicodeText::toScalars(std::string_view utf8)
{
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    std::u32string scalars;
    // A scalar takes one or two UTF-16 units, so the UTF-16 length is an upper bound on the scalar
    // count.
    scalars.reserve(static_cast<std::size_t>(text.length()));
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        scalars.push_back(static_cast<char32_t>(c));
        // Steps over both halves of a surrogate pair: U+1F600 fills two units, so i moves by 2 and
        // one scalar is stored.
        i += U16_LENGTH(c);
    }
    return scalars;
}

std::string UnicodeText::fromScalars(std::u32string_view scalars)
{
    std::string out;
    icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(scalars.data()), static_cast<int32_t>(scalars.size()))
        .toUTF8String(out);
    return out;
}

std::string UnicodeText::fromScalar(char32_t scalar)
{
    return fromScalars(std::u32string_view(&scalar, 1));
}

std::vector<std::string> UnicodeText::characters(std::string_view utf8)
{
    std::vector<std::string> out;
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    UErrorCode status = U_ZERO_ERROR;
    // The root locale keeps the cluster boundaries independent of the user's language settings.
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without an iterator each scalar becomes its own piece, so "e" followed by U+0301 comes back
    // as two pieces instead of one.
    if (U_FAILURE(status)) {
        for (char32_t c : toScalars(utf8))
            out.push_back(fromScalar(c));
        return out;
    }
    // The iterator keeps a reference to the string, so text must stay alive and unchanged through
    // the loop.
    breaks->setText(text);
    int32_t start = breaks->first();
    // Boundaries are UTF-16 offsets, and each piece runs from one boundary to the next. Empty text
    // gives DONE at once and so an empty vector.
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
        std::string piece;
        text.tempSubStringBetween(start, end).toUTF8String(piece);
        out.push_back(std::move(piece));
    }
    return out;
}

bool UnicodeText::isWhiteSpace(char32_t scalar)
{
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE);
}

// True for the decimal digits of any script, not just ASCII 0 to 9.
bool UnicodeText::isDecimalDigit(char32_t scalar)
{
    return u_charType(static_cast<UChar32>(scalar)) == U_DECIMAL_DIGIT_NUMBER;
}

// Wider than isDecimalDigit: letter-like and other numbers count too, such as U+2167 (Roman eight)
// or U+00BD (one half).
bool UnicodeText::isNumeric(char32_t scalar)
{
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & U_GC_N_MASK) != 0;
}

// Unicode gives the Emoji property to the ASCII digits, "#" and "*" as well, so this is true for a
// plain "7"; a caller that wants pictures has to rule those out.
bool UnicodeText::isEmoji(char32_t scalar)
{
    const auto c = static_cast<UChar32>(scalar);
    return u_hasBinaryProperty(c, UCHAR_EMOJI) || u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION);
}

bool UnicodeText::isCombiningMark(char32_t scalar)
{
    const int type = u_charType(static_cast<UChar32>(scalar));
    return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// The typographic apostrophe U+2019 is punctuation and does not count; just the ASCII one does.
bool UnicodeText::isKeyCharacter(char32_t scalar)
{
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0 || isDecimalDigit(scalar)
        || scalar == U'\'';
}

// Decided by the first scalar alone, which suffices for the cluster "\r\n"; an empty string is not
// white space.
bool UnicodeText::isWhiteSpaceCharacter(std::string_view character)
{
    const std::u32string scalars = toScalars(character);
    return !scalars.empty() && isWhiteSpace(scalars.front());
}

std::string UnicodeText::trim(std::string_view text)
{
    const std::u32string scalars = toScalars(text);
    std::size_t begin = 0;
    std::size_t end = scalars.size();
    // Text that is all white space stops with begin equal to end, which leaves an empty string and
    // keeps the second loop from running.
    while (begin < end && isWhiteSpace(scalars[begin]))
        ++begin;
    while (end > begin && isWhiteSpace(scalars[end - 1]))
        --end;
    return fromScalars(std::u32string_view(scalars).substr(begin, end - begin));
}

std::string UnicodeText::lowercased(std::string_view text)
{
    icu::UnicodeString value = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Root locale rules turn "I" into "i" under a Turkish system locale too.
    value.toLower(icu::Locale::getRoot());
    std::string out;
    value.toUTF8String(out);
    return out;
}

std::string UnicodeText::nfc(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance, so it is not deleted here. If it cannot be loaded, or
    // normalizing fails, the text comes back as it was.
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return std::string(text);
    const icu::UnicodeString value = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const icu::UnicodeString composed = normalizer->normalize(value, status);
    if (U_FAILURE(status))
        return std::string(text);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

std::vector<std::string> UnicodeText::splitAtWhiteSpace(std::string_view text)
{
    std::vector<std::string> pieces;
    std::u32string current;
    for (char32_t c : toScalars(text)) {
        if (isWhiteSpace(c)) {
            if (!current.empty())
                pieces.push_back(fromScalars(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    // The last piece has no white space after it to push it out of the loop.
    if (!current.empty())
        pieces.push_back(fromScalars(current));
    return pieces;
}

// Counts code units, not bytes or characters: U+1F600 is four bytes in UTF-8 but counts 2.
std::size_t UnicodeText::utf16Length(std::string_view text)
{
    return static_cast<std::size_t>(
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))).length());
}

}
