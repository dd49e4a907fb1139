#pragma once

#include "Result.h"
#include "WhisperError.h"

#include "mlrt/ComputeUnits.h"
#include "mlrt/Model.h"

#include <optional>
#include <stop_token>
#include <string>

namespace sottovox {

// A wrapper holding one loaded model, or none before loading, after dropping it and after a prewarm load.
class WhisperMLModel {
public:
    virtual ~WhisperMLModel() = default;

    // threads 0 takes the runtime's default. A failed load keeps the model loaded before.
    std::optional<WhisperError> loadCompiledModel(const std::string& path, mlrt::ComputeUnits computeUnits, bool prewarmMode,
                                                  int threads = 0);
    virtual void dropModel() { model.reset(); }

    std::optional<mlrt::Model> model;
};

// The error a stopped run ends with.
WhisperError cancellationError();
// A prediction that also stops when the run was asked to stop.
Result<mlrt::DictionaryFeatureProvider, WhisperError> predictUnlessStopped(const mlrt::Model& model,
                                                                          const mlrt::FeatureProvider& inputs,
                                                                          std::stop_token stop);

} // namespace sottovox
