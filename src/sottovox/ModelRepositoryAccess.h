#pragma once

#include "ModelSupportConfig.h"
#include "Result.h"
#include "TokenizerHub.h"
#include "WhisperError.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sottovox {

// What the engine asks of the model hub when it must choose, fetch or complete a model itself.
struct ModelRepositoryAccess {
    // Repository, download base, token, configuration file name, endpoint; never fails (falls back).
    using FetchSupportConfig = std::function<ModelSupportConfig(
        const std::string&, const std::optional<std::string>&, const std::optional<std::string>&, const std::string&,
        const std::string&)>;
    // Variant, download base, background session, repository, token, endpoint: the local variant folder.
    using DownloadVariant = std::function<Result<std::string, WhisperError>(
        const std::string&, const std::optional<std::string>&, bool, const std::string&,
        const std::optional<std::string>&, const std::string&)>;

    FetchSupportConfig fetchModelSupportConfig;
    DownloadVariant downloadModelVariant;
    std::shared_ptr<TokenizerHub> tokenizerHub;

    // Nothing leaves the machine: the built-in support table, no variant downloads, local tokenizers only.
    static ModelRepositoryAccess offline(const std::optional<std::string>& downloadBase);
};

} // namespace sottovox
