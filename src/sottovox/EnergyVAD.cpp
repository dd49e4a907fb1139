/*
 * Builds the detector from durations and delegates the per-frame energy test to AudioProcessor,
 * passing along the frame sizes and the threshold.
 */
#include "EnergyVAD.h"

#include "AudioProcessor.h"

#include <cmath>

namespace sottovox {

EnergyVAD EnergyVAD::fromSeconds(std::int64_t sampleRate, float frameLength, float frameOverlap, float energyThreshold)
{
    auto samples = [&](float seconds) {
        return static_cast<std::int64_t>(std::trunc(seconds * static_cast<float>(sampleRate)));
    };
    return EnergyVAD(sampleRate, samples(frameLength), samples(frameOverlap), energyThreshold);
}

std::vector<bool> EnergyVAD::voiceActivity(const std::vector<float>& samples) const
{
    // Rounds up so that a partial last frame counts: 4000 samples in frames of 1600 give 2.5,
    // hence 3 frames. The frame length must be above zero.
    auto frameCount = static_cast<std::int64_t>(
        std::ceil(static_cast<double>(samples.size()) / static_cast<double>(frameLengthSamples())));
    return AudioProcessor::frameVoiceActivity(samples, frameCount, frameLengthSamples(), frameOverlapSamples(),
                                              m_energyThreshold);
}

} // namespace sottovox
