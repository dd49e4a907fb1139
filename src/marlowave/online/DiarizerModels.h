#pragma once

#include "marlowave/Result.h"

#include <mlrt/Model.h>
#include <mlrt/ModelConfiguration.h>

#include <optional>
#include <set>
#include <string>

namespace marlowave {

// The online diariser's two loaded models and how long getting them took.
struct DiarizerModels {
    mlrt::Model segmentationModel;
    mlrt::Model embeddingModel;
    double compilationDuration = 0; // seconds

    static const std::set<std::string>& requiredModels();

    // Loads from "speaker-diarization-coreml" beside the given folder (or in the default models
    // folder), downloading it when missing; a failed load purges that folder and tries once more.
    static Result<DiarizerModels> downloadIfNeeded(const std::optional<std::string>& directory = std::nullopt,
                                                   const std::optional<mlrt::ModelConfiguration>& configuration = std::nullopt);
    // Two compiled model folders the caller already has; never downloads.
    static Result<DiarizerModels> load(const std::string& segmentationPath, const std::string& embeddingPath,
                                       const std::optional<mlrt::ModelConfiguration>& configuration = std::nullopt);

    static std::string defaultModelsDirectory();
    // cpuAndNeuralEngine when the environment holds "CI", all otherwise.
    static mlrt::ModelConfiguration defaultConfiguration();
};

}
