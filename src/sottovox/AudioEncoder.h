/*
 * Joins the AudioEncoding interface with the WhisperMLModel base, so one object is both the model
 * and the encoder callers see; frameCount() is outside that interface.
 */
#pragma once

#include "AudioEncoding.h"
#include "WhisperMLModel.h"

namespace sottovox {

// The audio encoder model: "melspectrogram_features" to "encoder_output_embeds".
class AudioEncoder : public AudioEncoding, public WhisperMLModel {
public:
    std::optional<std::int64_t> embeddingWidth() const override;
    std::optional<std::int64_t> frameCount() const;
    Result<mlrt::MultiArray, WhisperError> encodeMelInput(const mlrt::MultiArray& features, std::stop_token stop) override;
};

} // namespace sottovox
