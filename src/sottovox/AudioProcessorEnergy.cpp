/*
 * Measures loudness for speech detection. Root mean square energy is the base: one path turns it
 * into a level from 0 to 1 relative to a reference, another compares it with a threshold frame by
 * frame. hasSpeechAboveThreshold works on levels that are already relative, while
 * voicedSampleRanges leaves the whole decision to EnergyVAD. None of these functions keeps state
 * between calls.
 */
#include "AudioProcessor.h"

#include "EnergyVAD.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sottovox {

float AudioProcessor::rmsEnergy(const float* samples, std::size_t count)
{
    if (count == 0)
        return 0;
    // Summing in double keeps small squares from vanishing in a long running total.
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return static_cast<float>(std::sqrt(sum / static_cast<double>(count)));
}

AudioProcessor::EnergyRecord AudioProcessor::energyStats(const Samples& samples)
{
    EnergyRecord record{0, rmsEnergy(samples), 0, samples.empty() ? 0.0f : std::numeric_limits<float>::max()};
    for (float sample : samples) {
        record.max = std::max(record.max, std::fabs(sample));
        record.min = std::min(record.min, std::fabs(sample));
    }
    return record;
}

float AudioProcessor::relativeEnergy(float rms, float reference)
{
    float referenceDb = 20 * std::log10(reference);
    // Maps the reference to 0 and full scale to 1: rms 0.01 against 0.001 is (-40 + 60) / 60,
    // about 0.33. An rms of 0 gives minus infinity, which ends as 0.
    float rel = (20 * std::log10(rms) - referenceDb) / (0 - referenceDb);
    rel = std::min(rel, 1.0f);
    return std::isnan(rel) || rel < 0 ? 0.0f : rel;
}

float AudioProcessor::relativeEnergyOfSamples(const Samples& samples, std::optional<float> reference)
{
    return relativeEnergy(rmsEnergy(samples), reference ? std::max(*reference, 1e-8f) : 0.001f);
}

bool AudioProcessor::hasSpeechAboveThreshold(const std::vector<float>& relativeEnergies, float seconds, float threshold)
{
    float tenths = std::trunc(seconds / 0.1f);
    std::size_t n = tenths >= 1 ? static_cast<std::size_t>(tenths) : 0;
    std::size_t recent = std::min(n, relativeEnergies.size());
    std::size_t firstRecent = relativeEnergies.size() - recent;
    // The newest ten records are left out once there are enough, as they may still be settling.
    std::size_t examined = std::min(recent, std::max<std::size_t>(recent >= 10 ? recent - 10 : 0, 10));
    // Of 25 recent records the oldest 15 are examined, of 12 the oldest 10, and of 8 all of them.
    return std::any_of(relativeEnergies.begin() + firstRecent, relativeEnergies.begin() + firstRecent + examined,
                       [&](float energy) { return energy > threshold; });
}

std::vector<bool> AudioProcessor::frameVoiceActivity(const Samples& samples, std::int64_t frameCount,
                                                     std::int64_t frameLength, std::int64_t overlap, float threshold)
{
    const auto count = static_cast<std::int64_t>(samples.size());
    std::vector<bool> flags;
    flags.reserve(static_cast<std::size_t>(std::max<std::int64_t>(frameCount, 0)));
    for (std::int64_t i = 0; i < frameCount; ++i) {
        // Windows past the end shrink to length zero and get energy 0, so there is still one flag
        // per frame.
        std::int64_t start = std::min(i * frameLength, count);
        std::int64_t end = std::min(i * frameLength + frameLength + overlap, count);
        float energy = rmsEnergy(samples.data() + start, static_cast<std::size_t>(std::max<std::int64_t>(end - start, 0)));
        flags.push_back(energy > threshold);
    }
    return flags;
}

std::vector<std::pair<std::int64_t, std::int64_t>> AudioProcessor::voicedSampleRanges(const Samples& samples)
{
    return EnergyVAD().activeSampleRanges(samples);
}

} // namespace sottovox
