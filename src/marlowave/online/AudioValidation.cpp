/*
 * Screens embeddings and audio with fixed thresholds; checkAudio builds on rmsLevel and collects
 * issues as text.
 */
#include "AudioValidation.h"

#include <cmath>

namespace marlowave {

bool AudioValidation::isValidEmbedding(std::span<const float> embedding)
{
    if (embedding.empty())
        return false;
    float sumOfSquares = 0;
    for (float value : embedding) {
        // Rejecting here keeps NaN and infinity out of the norm.
        if (!std::isfinite(value))
            return false;
        sumOfSquares += value * value;
    }
    return std::sqrt(sumOfSquares) > 0.1f;
}

float AudioValidation::rmsLevel(std::span<const float> samples)
{
    if (samples.empty())
        return 0;
    // Summing in double limits rounding loss over long recordings.
    double sumOfSquares = 0;
    for (float value : samples)
        sumOfSquares += double(value) * value;
    return float(std::sqrt(sumOfSquares / double(samples.size())));
}

AudioValidationResult AudioValidation::checkAudio(std::span<const float> samples)
{
    // Checks do not stop at the first issue, so empty input reports all three. At 16000 samples
    // per second, 8000 samples count as 0.5 seconds and are too short.
    AudioValidationResult result;
    result.durationSeconds = float(samples.size()) / 16000.0f;
    if (result.durationSeconds < 1.0f)
        result.issues.push_back("Audio too short (minimum 1 second)");
    if (samples.empty())
        result.issues.push_back("No audio data");
    if (rmsLevel(samples) < 0.01f)
        result.issues.push_back("Audio too quiet or silent");
    result.isValid = result.issues.empty();
    return result;
}

}
