#pragma once

#include "HubProgress.h"
#include "ModelDownloadError.h"
#include "ModelSupportConfig.h"
#include "Result.h"

#include <functional>
#include <optional>
#include <string>

namespace sottovox {

// The engine's downloads from a model repository: its device-support file and a variant's model folder.
struct SottovoxDownloads {
    using ProgressCallback = std::function<void(const HubProgress&)>;

    // The repository's support file merged with the built-in table; the built-in table whenever anything
    // fails, which is only logged.
    static ModelSupportConfig fetchModelSupportConfig(const std::string& repository,
                                                      const std::optional<std::string>& downloadBase,
                                                      const std::optional<std::string>& token,
                                                      const std::string& filePattern, const std::string& endpoint);

    // Downloads the one top-level folder whose name ends with the variant and returns its local path.
    // The progress callback runs on the downloading thread.
    static Result<std::string, ModelDownloadError> downloadModelVariant(
        const std::string& variant, const std::optional<std::string>& downloadBase, bool useBackgroundSession,
        const std::string& repository, const std::optional<std::string>& token, const std::string& endpoint,
        const ProgressCallback& progress = {});
};

} // namespace sottovox
