#pragma once

#include "VoiceActivityDetector.h"

namespace sottovox {

// A frame is voiced when the root mean square of its window is above a fixed level.
class EnergyVAD : public VoiceActivityDetector {
public:
    explicit EnergyVAD(std::int64_t sampleRate = 16000, std::int64_t frameLengthSamples = 1600,
                       std::int64_t frameOverlapSamples = 0, float energyThreshold = 0.02f)
        : VoiceActivityDetector(sampleRate, frameLengthSamples, frameOverlapSamples), m_energyThreshold(energyThreshold)
    {
    }
    // Frame length and overlap in seconds, truncated to whole samples.
    static EnergyVAD fromSeconds(std::int64_t sampleRate, float frameLength, float frameOverlap, float energyThreshold);

    float energyThreshold() const { return m_energyThreshold; }
    std::vector<bool> voiceActivity(const std::vector<float>& samples) const override;

private:
    float m_energyThreshold;
};

} // namespace sottovox
