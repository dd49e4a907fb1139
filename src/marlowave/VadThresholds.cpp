/*
 * Converts checked settings from seconds to 16 kHz samples and settles the two probability
 * thresholds, speech first because silence may be derived from it.
 */
#include "VadThresholds.h"

#include <algorithm>
#include <cmath>

namespace marlowave {
namespace {

// Drops any fraction of a sample: 0.0001 s is 1.6 samples and gives 1.
std::int64_t samples(double seconds) { return static_cast<std::int64_t>(seconds * VadThresholds::sampleRate); }

}

VadThresholds VadThresholds::make(const VadSegmentationConfig& config, float defaultThreshold)
{
    VadThresholds t;
    const auto negative = config.negativeThreshold();
    // A fixed negative threshold replaces defaultThreshold as the basis: 0.5 plus an offset of
    // 0.15 gives 0.65.
    t.speech = negative ? std::min(*negative + config.negativeThresholdOffset(), 1.0f) : defaultThreshold;
    t.silence = config.effectiveNegativeThreshold(t.speech);
    t.minSpeechSamples = samples(config.minSpeechDuration());
    // Needed before the maximum below, which subtracts it twice: 14 s with 0.1 s pads leaves
    // 224000 - 4096 - 3200 = 216704 samples.
    t.padSamples = samples(config.speechPadding());
    t.minSilenceSamples = samples(config.minSilenceDuration());
    t.candidateSamples = samples(config.minSilenceAtMaxSpeech());
    // One window of look-ahead and both pads must still fit inside the longest segment.
    if (!std::isinf(config.maxSpeechDuration()))
        t.maxSpeechSamples = std::max<std::int64_t>(0, samples(config.maxSpeechDuration()) - 4096 - 2 * t.padSamples);
    return t;
}

}
