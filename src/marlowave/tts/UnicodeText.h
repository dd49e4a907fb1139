#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace marlowave {

// The Unicode questions the text side asks, answered by ICU over UTF-8 strings.
struct UnicodeText {
    static std::u32string toScalars(std::string_view utf8);
    static std::string fromScalars(std::u32string_view scalars);
    static std::string fromScalar(char32_t scalar);
    // Extended grapheme clusters, in order.
    static std::vector<std::string> characters(std::string_view utf8);

    static bool isWhiteSpace(char32_t scalar);
    static bool isDecimalDigit(char32_t scalar);
    static bool isNumeric(char32_t scalar);
    static bool isEmoji(char32_t scalar);
    static bool isCombiningMark(char32_t scalar);
    // A letter or mark, a decimal digit, or the apostrophe.
    static bool isKeyCharacter(char32_t scalar);

    static bool isWhiteSpaceCharacter(std::string_view character);
    // White space and line breaks at both ends removed.
    static std::string trim(std::string_view text);
    static std::string lowercased(std::string_view text);
    static std::string nfc(std::string_view text);
    // Pieces between runs of white space; no empty pieces.
    static std::vector<std::string> splitAtWhiteSpace(std::string_view text);
    static std::size_t utf16Length(std::string_view text);
};

}
