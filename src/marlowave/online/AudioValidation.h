#pragma once

#include "AudioValidationResult.h"

#include <span>

namespace marlowave {

// Checks on voice prints and input audio.
struct AudioValidation {
    // Non-empty, finite and of L2 norm above 0.1.
    static bool isValidEmbedding(std::span<const float> embedding);
    static float rmsLevel(std::span<const float> samples);
    // Duration counts 16 kHz whatever the real rate.
    static AudioValidationResult checkAudio(std::span<const float> samples);
};

}
