/*
 * Runs the mel spectrogram and audio encoder models and reads their shapes. Both compute methods
 * wrap their array in a named input and go through singleOutput, which turns a missing model, a
 * prediction error or a missing output into a returned error.
 */
#include "AudioEncoder.h"
#include "FeatureExtractor.h"
#include "ModelUtilities.h"
#include "Models.h"

namespace sottovox {

namespace {

Result<mlrt::MultiArray, WhisperError> singleOutput(const std::optional<mlrt::Model>& model, const mlrt::FeatureProvider& inputs,
                                                   const char* output, std::stop_token stop)
{
    if (!model)
        return WhisperError(WhisperError::Kind::modelsUnavailable, "Models are unavailable");
    // An error from the prediction is returned unchanged, so the caller sees its original kind.
    auto outputs = predictUnlessStopped(*model, inputs, stop);
    if (!outputs)
        return outputs.error();
    std::optional<mlrt::MultiArray> array = outputs.value().multiArray(output);
    // A prediction can succeed and still hold no array under this name; the message then names the
    // output.
    if (!array)
        return WhisperError(WhisperError::Kind::audioProcessingFailed, std::string("The model gave no ") + output);
    return *array;
}

} // namespace

std::optional<std::int64_t> FeatureExtractor::melBinCount() const
{
    return ModelUtilities::outputDimension(model, "melspectrogram_features", 1);
}

std::optional<std::int64_t> FeatureExtractor::inputSampleCount() const
{
    return ModelUtilities::inputDimension(model, "audio", 0);
}

Result<mlrt::MultiArray, WhisperError> FeatureExtractor::computeLogMel(const mlrt::MultiArray& audio, std::stop_token stop)
{
    return singleOutput(model, MelSpectrogramInput(audio), "melspectrogram_features", stop);
}

std::optional<std::int64_t> AudioEncoder::embeddingWidth() const
{
    return ModelUtilities::outputDimension(model, "encoder_output_embeds", 1);
}

std::optional<std::int64_t> AudioEncoder::frameCount() const
{
    // Reads position 3 of the same output whose position 1 is the width, so both depend on the
    // encoder's axis order.
    return ModelUtilities::outputDimension(model, "encoder_output_embeds", 3);
}

Result<mlrt::MultiArray, WhisperError> AudioEncoder::encodeMelInput(const mlrt::MultiArray& features, std::stop_token stop)
{
    return singleOutput(model, AudioEncoderInput(features), "encoder_output_embeds", stop);
}

} // namespace sottovox
