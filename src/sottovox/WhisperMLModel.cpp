/*
 * Loads models and runs predictions, turning runtime errors into WhisperError values. Loading
 * reports success as an empty optional, while a prediction returns either outputs or the error.
 */
#include "WhisperMLModel.h"

namespace sottovox {

std::optional<WhisperError> WhisperMLModel::loadCompiledModel(const std::string& path, mlrt::ComputeUnits computeUnits,
                                                               bool prewarmMode, int threads)
{
    auto loaded = mlrt::Model::load(path, mlrt::ModelConfiguration{computeUnits, threads});
    if (!loaded)
        return WhisperError(WhisperError::Kind::modelsUnavailable, loaded.error().message);
    // Reached only after a successful load. A prewarm drops the new model when `loaded` goes out
    // of scope, and also the one held before.
    if (prewarmMode)
        model.reset();
    else
        model = loaded.value();
    return std::nullopt;
}

WhisperError cancellationError()
{
    return WhisperError(WhisperError::Kind::transcriptionFailed, "Transcription cancelled");
}

Result<mlrt::DictionaryFeatureProvider, WhisperError> predictUnlessStopped(const mlrt::Model& model,
                                                                          const mlrt::FeatureProvider& inputs,
                                                                          std::stop_token stop)
{
    // The request is checked once, before predicting; one that arrives during predict does not
    // interrupt it. Cancellation and runtime failure share a kind, so only the message tells them
    // apart.
    if (stop.stop_requested())
        return cancellationError();
    auto outputs = model.predict(inputs);
    if (!outputs)
        return WhisperError(WhisperError::Kind::transcriptionFailed, outputs.error().message);
    return outputs.value();
}

} // namespace sottovox
