#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sottovox {

// UTF-8 helpers shared by the tokenizer and its word split.
namespace Utf8Text {

constexpr const char* replacementCharacter = "\xef\xbf\xbd";

// Valid UTF-8 with every maximal invalid subsequence replaced by one U+FFFD.
std::string repaired(const std::string& bytes);
// The code points of valid UTF-8 text.
std::vector<char32_t> codePoints(const std::string& text);
void append(std::string& out, char32_t codePoint);
// Spaces and tabs removed from both ends; line breaks stay.
std::string trimmedBlanks(const std::string& text);

} // namespace Utf8Text

} // namespace sottovox
