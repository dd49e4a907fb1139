#pragma once

#include <string>
#include <vector>

namespace marlowave {

// One speaker turn of a diarisation result.
struct TimedSpeakerSegment {
    std::string id; // a fresh UUID
    std::string speakerId;
    std::vector<float> embedding;
    float startTimeSeconds = 0;
    float endTimeSeconds = 0;
    float qualityScore = 0;

    // A segment with a fresh id.
    static TimedSpeakerSegment make(std::string speakerId, std::vector<float> embedding, float startTimeSeconds,
                                    float endTimeSeconds, float qualityScore);
    float durationSeconds() const { return endTimeSeconds - startTimeSeconds; }

    // How the tools print a turn, one line each, as lineFormat says.
    static constexpr const char* lineFormat = "START<TAB>END<TAB>SPEAKER, times in seconds with three decimals";
    std::string line() const;
};

}
