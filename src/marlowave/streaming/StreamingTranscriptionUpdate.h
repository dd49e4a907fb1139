#pragma once

#include "marlowave/TokenTiming.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace marlowave {

// What one decoded window of a live stream adds: its new tokens' text, ids and timings in stream time.
struct StreamingTranscriptionUpdate {
    std::string text;
    bool isConfirmed = false;
    float confidence = 0;
    std::chrono::system_clock::time_point timestamp;
    std::vector<std::int64_t> tokenIds;
    std::vector<TokenTiming> tokenTimings;

    std::vector<std::string> tokens() const
    {
        std::vector<std::string> texts;
        texts.reserve(tokenTimings.size());
        for (const TokenTiming& timing : tokenTimings)
            texts.push_back(timing.token);
        return texts;
    }
};

}
