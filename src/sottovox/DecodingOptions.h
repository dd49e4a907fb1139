#pragma once

#include "ChunkingStrategy.h"
#include "DecodingTask.h"
#include "JsonCoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sottovox {

using SeekRange = std::pair<std::int64_t, std::int64_t>;

// Every per-transcription choice of the decoding pipeline. Build it with designated initializers;
// a value that leaves detectLanguage out detects the language exactly when the prompt is not prefilled.
struct DecodingOptions {
    bool verbose = false;
    DecodingTask task = DecodingTask::transcribe;
    std::optional<std::string> language;
    float temperature = 0.0f;
    float temperatureIncrementOnFallback = 0.2f;
    std::int64_t temperatureFallbackCount = 5;
    std::int64_t sampleLength = 224;
    std::int64_t topK = 5;
    bool usePrefillPrompt = true;
    bool usePrefillCache = true;
    bool detectLanguage = !usePrefillPrompt;
    bool skipSpecialTokens = false;
    bool withoutTimestamps = false;
    bool wordTimestamps = false;
    std::optional<float> maxInitialTimestamp;
    std::optional<std::int64_t> maxWindowSeek;
    std::vector<float> clipTimestamps;
    float windowClipTime = 1.0f;
    std::optional<std::vector<std::int64_t>> promptTokens;
    std::optional<std::vector<std::int64_t>> prefixTokens;
    bool suppressBlank = false;
    std::vector<std::int64_t> supressTokens;
    std::optional<float> compressionRatioThreshold = 2.4f;
    std::optional<float> logProbThreshold = -1.0f;
    std::optional<float> firstTokenLogProbThreshold = -1.5f;
    std::optional<float> noSpeechThreshold = 0.6f;
    std::int64_t concurrentWorkerCount = 16;
    std::optional<ChunkingStrategy> chunkingStrategy;

    // The clip timestamps as (start, end) sample pairs, exactly as given: neither sorted nor clamped.
    std::vector<SeekRange> makeSeekRanges(std::int64_t contentLength) const;
    // The same ranges clamped to [0, contentLength] with empty ones dropped: safe to read samples from.
    std::vector<SeekRange> makeClampedSeekRanges(std::int64_t contentLength) const;

    Json encode() const;
    static DecodingOptions decode(const Json& value, const std::string& path = {});
    static Result<DecodingOptions, JsonError> fromJson(const Json& value);

    bool operator==(const DecodingOptions&) const = default;
};

} // namespace sottovox
