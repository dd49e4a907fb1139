/*
 * Carries the settings that turn speech probabilities into segments, readable through getters and
 * set only by the defaults or by the checked factory. Durations are in seconds here; VadThresholds
 * converts them to samples.
 */
#pragma once

#include "Result.h"

#include <optional>

namespace marlowave {

// How speech probabilities become segments. Only valid settings make a record: durations at least 0
// (the maximum above 0, and infinite for no limit), thresholds between 0 and 1, no NaN.
class VadSegmentationConfig {
public:
    // This path skips the checks in make, so whoever changes a default below must keep it inside
    // the ranges make accepts.
    VadSegmentationConfig() = default;
    static Result<VadSegmentationConfig> make(double minSpeechDuration, double minSilenceDuration, double maxSpeechDuration,
                                              double speechPadding, float silenceThresholdForSplit,
                                              std::optional<float> negativeThreshold, float negativeThresholdOffset,
                                              double minSilenceAtMaxSpeech, bool useMaxPossibleSilenceAtMaxSpeech);
    static VadSegmentationConfig defaultConfig() { return VadSegmentationConfig{}; }

    double minSpeechDuration() const { return m_minSpeechDuration; }
    double minSilenceDuration() const { return m_minSilenceDuration; }
    double maxSpeechDuration() const { return m_maxSpeechDuration; }
    double speechPadding() const { return m_speechPadding; }
    float silenceThresholdForSplit() const { return m_silenceThresholdForSplit; }
    std::optional<float> negativeThreshold() const { return m_negativeThreshold; }
    float negativeThresholdOffset() const { return m_negativeThresholdOffset; }
    double minSilenceAtMaxSpeech() const { return m_minSilenceAtMaxSpeech; }
    bool useMaxPossibleSilenceAtMaxSpeech() const { return m_useMaxPossibleSilenceAtMaxSpeech; }

    // Gives the fixed negative threshold if there is one, otherwise speechThreshold less the
    // offset, but at least 0.01.
    float effectiveNegativeThreshold(float speechThreshold) const;

private:
    double m_minSpeechDuration = 0.15;
    double m_minSilenceDuration = 0.75;
    double m_maxSpeechDuration = 14.0;
    double m_speechPadding = 0.1;
    float m_silenceThresholdForSplit = 0.3f;
    // Empty by default, so the silence threshold follows from the speech threshold. When set, the
    // direction turns round: VadThresholds adds the offset to this value to get the speech
    // threshold.
    std::optional<float> m_negativeThreshold;
    float m_negativeThresholdOffset = 0.15f;
    double m_minSilenceAtMaxSpeech = 0.098;
    bool m_useMaxPossibleSilenceAtMaxSpeech = true;
};

}
