#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sottovox {

// How well a decoding try's output compresses: repetitive output compresses far better than speech.
class TextUtilities {
public:
    // Raw DEFLATE of the ids as little-endian 32-bit integers; +inf when compression fails.
    static float tokenCompressionRatio(const std::vector<std::int64_t>& tokens);
    // The same over the UTF-8 bytes; +inf for an empty or malformed text.
    static float textCompressionRatio(const std::string& text);
};

} // namespace sottovox
