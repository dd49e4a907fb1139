#pragma once

#include "OfflineResult.h"

#include "mlrt/Model.h"

#include <optional>
#include <string>
#include <vector>

namespace marlowave {

// The four loaded models of one offline diariser and the PLDA variances that go with them.
struct OfflineDiarizerModels {
    static inline const std::string pldaParametersFile = "plda-parameters.json";

    mlrt::Model segmentationModel;
    mlrt::Model fbankModel;
    mlrt::Model embeddingModel;
    mlrt::Model pldaRhoModel;
    std::vector<double> pldaPsi; // never empty
    double compilationDuration = 0; // seconds, downloads included

    // The package's models folder.
    static std::string defaultModelsDirectory();
    // Loads the models from the diariser repository in the folder, fetching it when a model is missing,
    // once more after deleting it when a load fails; then reads the variances.
    static OfflineResult<OfflineDiarizerModels> load(const std::optional<std::string>& directory = std::nullopt);
    // The four models and the variances from a repository folder the caller already has; never downloads.
    static OfflineResult<OfflineDiarizerModels> loadLocal(const std::string& repository);
    // The variances from the first parameter file found: in the folder, in the repository, in its
    // offline sub-folder.
    static OfflineResult<std::vector<double>> loadPLDAPsi(const std::string& folder);
};

}
