/*
 * Holds one spoken word with its tokens, time span and probability, as a value that can be
 * compared, hashed and carried through JSON.
 */
#pragma once

#include "JsonCoding.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sottovox {

struct WordTiming {
    std::string word;
    std::vector<std::int64_t> tokens;
    float start = 0;
    float end = 0;
    float probability = 0;

    float duration() const { return end - start; }
    // Floats are compared exactly, so a timing holding a NaN is unequal even to itself.
    bool operator==(const WordTiming&) const = default;

    Json encode() const;
    static WordTiming decode(const Json& value, const std::string& path = {});
};

} // namespace sottovox

template <>
struct std::hash<sottovox::WordTiming> {
    std::size_t operator()(const sottovox::WordTiming& word) const;
};
