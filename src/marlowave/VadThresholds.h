#pragma once

#include "VadSegmentationConfig.h"

#include <cstdint>
#include <optional>

namespace marlowave {

// A segmentation setting in the units the scan and the stream work in: probabilities and samples at 16 kHz.
struct VadThresholds {
    static constexpr std::int64_t sampleRate = 16000;

    float speech = 0.85f;
    float silence = 0.7f;
    std::int64_t minSpeechSamples = 0;
    std::int64_t padSamples = 0;
    std::int64_t minSilenceSamples = 0;
    std::int64_t candidateSamples = 0;       // silences longer than this may take a forced split
    std::optional<std::int64_t> maxSpeechSamples;  // none: no limit

    static VadThresholds make(const VadSegmentationConfig& config, float defaultThreshold);
};

}
