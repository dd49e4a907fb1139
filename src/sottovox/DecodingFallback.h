#pragma once

#include "DecodingOptions.h"

#include <optional>
#include <string>

namespace sottovox {

// Why a decoding try must be repeated at the next temperature (or, for "silence", why not).
struct DecodingFallback {
    bool needsFallback = false;
    std::string fallbackReason;

    // The first rule that fires, in order: first token too unlikely, silence, compression ratio, log-probability.
    static std::optional<DecodingFallback> make(const DecodingOptions& options, bool isFirstTokenLogProbTooLow,
                                                float noSpeechProb, float compressionRatio, float avgLogProb);
    bool operator==(const DecodingFallback&) const = default;
};

} // namespace sottovox
