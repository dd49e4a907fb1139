/*
 * Bundles a decoded text with its tokens, scores and optional extras as plain data without
 * methods. The scores start at 0, so a zero may also mean that nothing was stored.
 */
#pragma once

#include "DecodingCache.h"
#include "DecodingFallback.h"
#include "TranscriptionTimings.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sottovox {

// Everything one decoding try of one window yields.
struct DecodingResult {
    std::string language;
    std::map<std::string, float> languageProbs;
    std::vector<std::int64_t> tokens;
    std::vector<std::map<std::int64_t, float>> tokenLogProbs;
    std::string text;
    float avgLogProb = 0;
    float noSpeechProb = 0;
    float temperature = 0;
    float compressionRatio = 0;
    // This and the two members below start empty, so test them before use.
    std::optional<DecodingCache> cache;
    std::optional<TranscriptionTimings> timings;
    std::optional<DecodingFallback> fallback;
};

} // namespace sottovox
