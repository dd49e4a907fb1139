/*
 * Checks segmentation settings together and fills a record only when all of them pass, so code
 * that holds a record need not test the ranges again. The fields have no setters, which leaves
 * make as the way to values other than the defaults. The record also works out the silence
 * threshold, either from a fixed value or from the speech threshold less an offset.
 */
#include "VadSegmentationConfig.h"

#include <algorithm>
#include <cmath>

namespace marlowave {
namespace {

// Durations become sample counts at 16 kHz; beyond 2^53 samples (about 17,800 years) they stop being exact.
constexpr double longestSeconds = 9007199254740992.0 / 16000.0;

// NaN fails both comparisons, so it is refused without a test of its own; the same holds for the
// fractions below.
bool validDuration(double seconds) { return seconds >= 0.0 && seconds <= longestSeconds; }
bool validFraction(float value) { return value >= 0.0f && value <= 1.0f; }

}

Result<VadSegmentationConfig> VadSegmentationConfig::make(double minSpeechDuration, double minSilenceDuration,
                                                          double maxSpeechDuration, double speechPadding,
                                                          float silenceThresholdForSplit, std::optional<float> negativeThreshold,
                                                          float negativeThresholdOffset, double minSilenceAtMaxSpeech,
                                                          bool useMaxPossibleSilenceAtMaxSpeech)
{
    // Infinity stands for no limit and so skips the upper bound; zero, negative values and NaN
    // already fail the first comparison.
    const bool maxValid = maxSpeechDuration > 0.0 && (std::isinf(maxSpeechDuration) || maxSpeechDuration <= longestSeconds);
    // An absent negative threshold is valid. The offset may exceed 1 but must be finite, because
    // it is added to or subtracted from a threshold later.
    const bool valid = validDuration(minSpeechDuration) && validDuration(minSilenceDuration) && maxValid &&
                       validDuration(speechPadding) && validFraction(silenceThresholdForSplit) &&
                       (!negativeThreshold || validFraction(*negativeThreshold)) && negativeThresholdOffset >= 0.0f &&
                       std::isfinite(negativeThresholdOffset) && validDuration(minSilenceAtMaxSpeech);
    if (!valid)
        return Error{Error::Kind::invalidInput, "Invalid VAD segmentation settings: durations must be at least 0 (the "
                                                "maximum speech duration above 0) and thresholds between 0 and 1"};
    VadSegmentationConfig config;
    config.m_minSpeechDuration = minSpeechDuration;
    config.m_minSilenceDuration = minSilenceDuration;
    config.m_maxSpeechDuration = maxSpeechDuration;
    config.m_speechPadding = speechPadding;
    config.m_silenceThresholdForSplit = silenceThresholdForSplit;
    config.m_negativeThreshold = negativeThreshold;
    config.m_negativeThresholdOffset = negativeThresholdOffset;
    config.m_minSilenceAtMaxSpeech = minSilenceAtMaxSpeech;
    config.m_useMaxPossibleSilenceAtMaxSpeech = useMaxPossibleSilenceAtMaxSpeech;
    return config;
}

float VadSegmentationConfig::effectiveNegativeThreshold(float speechThreshold) const
{
    // A fixed threshold wins outright: neither speechThreshold nor the offset has a say then.
    if (m_negativeThreshold)
        return *m_negativeThreshold;
    // The floor keeps the result above zero when the offset exceeds the speech threshold: 0.85
    // less 0.15 gives 0.7, but 0.1 less 0.15 gives 0.01 and not -0.05.
    return std::max(0.01f, speechThreshold - m_negativeThresholdOffset);
}

}
