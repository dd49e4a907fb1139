#pragma once

#include "JsonCoding.h"

#include <cstdint>
#include <limits>
#include <string>

namespace sottovox {

// X-macro of the 34 fields in stored order, so the JSON form can never drift from the struct.
#define SOTTOVOX_TIMINGS_FIELDS(X)                                                                       \
    X(pipelineStart, std::numeric_limits<double>::max())                                                  \
    X(firstTokenTime, std::numeric_limits<double>::max())                                                 \
    X(inputAudioSeconds, 0.001)                                                                           \
    X(modelLoading, 0) X(prewarmLoadTime, 0) X(encoderLoadTime, 0) X(decoderLoadTime, 0)                 \
    X(encoderSpecializationTime, 0) X(decoderSpecializationTime, 0) X(tokenizerLoadTime, 0)              \
    X(audioLoading, 0) X(audioProcessing, 0) X(logmels, 0) X(encoding, 0) X(prefill, 0)                  \
    X(decodingInit, 0) X(decodingLoop, 0) X(decodingPredictions, 0) X(decodingFiltering, 0)              \
    X(decodingSampling, 0) X(decodingFallback, 0) X(decodingWindowing, 0) X(decodingKvCaching, 0)        \
    X(decodingWordTimestamps, 0) X(decodingNonPrediction, 0) X(totalAudioProcessingRuns, 0)              \
    X(totalLogmelRuns, 0) X(totalEncodingRuns, 0) X(totalDecodingLoops, 0) X(totalKVUpdateRuns, 0)       \
    X(totalTimestampAlignmentRuns, 0) X(totalDecodingFallbacks, 0) X(totalDecodingWindows, 0)            \
    X(fullPipeline, 0)

// Seconds per pipeline stage, stage counters and two absolute time stamps of one run.
struct TranscriptionTimings {
#define SOTTOVOX_TIMINGS_MEMBER(name, initial) double name = initial;
    SOTTOVOX_TIMINGS_FIELDS(SOTTOVOX_TIMINGS_MEMBER)
#undef SOTTOVOX_TIMINGS_MEMBER

    double tokensPerSecond() const { return totalDecodingLoops / fullPipeline; }
    double realTimeFactor() const { return fullPipeline / inputAudioSeconds; }
    double speedFactor() const { return inputAudioSeconds / fullPipeline; }

    // The "---- Transcription Timings ----" report; totalTokens counts the tokens of all segments.
    std::string report(std::int64_t totalTokens) const;

    Json encode() const;
    static TranscriptionTimings decode(const Json& value, const std::string& path = {});
    static Result<TranscriptionTimings, JsonError> fromJson(const Json& value);
};

} // namespace sottovox
