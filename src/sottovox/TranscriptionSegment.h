/*
 * Holds one stretch of transcribed text with its times, tokens and decoding scores, comparable by
 * value, hashable and convertible to JSON.
 */
#pragma once

#include "JsonCoding.h"
#include "WordTiming.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sottovox {

struct TranscriptionSegment {
    std::int64_t id = 0;
    std::int64_t seek = 0;
    float start = 0;
    float end = 0;
    std::string text;
    std::vector<std::int64_t> tokens;
    std::vector<std::map<std::int64_t, float>> tokenLogProbs;
    float temperature = 0;
    float avgLogprob = 0;
    float compressionRatio = 0;
    float noSpeechProb = 0;
    // Unset means no word timings exist; an empty vector is a different value in equality, hashing
    // and JSON.
    std::optional<std::vector<WordTiming>> words;

    float duration() const { return end - start; }
    // Compares floats exactly, so a segment holding a NaN is not equal even to itself.
    bool operator==(const TranscriptionSegment&) const = default;

    Json encode() const;
    static TranscriptionSegment decode(const Json& value, const std::string& path = {});
};

} // namespace sottovox

template <>
struct std::hash<sottovox::TranscriptionSegment> {
    std::size_t operator()(const sottovox::TranscriptionSegment& segment) const;
};
