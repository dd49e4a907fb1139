#pragma once

#include <cstdint>

namespace marlowave {

// Summary figures of a speaker database.
struct SpeakerStatistics {
    std::int64_t speakerCount = 0;
    float totalDuration = 0;
    float averageConfidence = 0; // average updates per speaker / 10, capped at 1
    std::int64_t speakersWithHistory = 0;
};

}
