/*
 * Joins the feature extraction interface to the model base class, so one object can be used
 * through either base; the overrides below answer the interface.
 */
#pragma once

#include "FeatureExtracting.h"
#include "WhisperMLModel.h"

namespace sottovox {

// The log-mel spectrogram model: "audio" to "melspectrogram_features".
class FeatureExtractor : public FeatureExtracting, public WhisperMLModel {
public:
    std::optional<std::int64_t> melBinCount() const override;
    std::optional<std::int64_t> inputSampleCount() const override;
    Result<mlrt::MultiArray, WhisperError> computeLogMel(const mlrt::MultiArray& audio, std::stop_token stop) override;
};

} // namespace sottovox
