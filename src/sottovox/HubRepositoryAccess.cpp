/*
 * Wires the hub-backed downloads into the engine's access object and converts their errors to
 * WhisperError.
 */
#include "HubRepositoryAccess.h"

#include "HubClient.h"
#include "HubTokenizerDownload.h"
#include "SottovoxDownloads.h"

namespace sottovox {

ModelRepositoryAccess HubRepositoryAccess::make(const std::optional<std::string>& downloadBase)
{
    ModelRepositoryAccess access;
    access.fetchModelSupportConfig = &SottovoxDownloads::fetchModelSupportConfig;
    access.downloadModelVariant = [](const std::string& variant, const std::optional<std::string>& base, bool background,
                                     const std::string& repository, const std::optional<std::string>& token,
                                     const std::string& endpoint) -> Result<std::string, WhisperError> {
        auto folder = SottovoxDownloads::downloadModelVariant(variant, base, background, repository, token, endpoint);
        if (folder)
            return folder.value();
        // An error that already carries a WhisperError passes through with its kind; any other
        // keeps just its message, under modelsUnavailable.
        if (const WhisperError* error = folder.error().whisperError())
            return *error;
        return WhisperError(WhisperError::Kind::modelsUnavailable, folder.error().message());
    };
    // This client keeps the base given to make, no token and the default endpoint, whereas variant
    // downloads take theirs with each call.
    access.tokenizerHub = std::make_shared<HubTokenizerDownload>(HubClient(downloadBase, std::nullopt, ""));
    return access;
}

} // namespace sottovox
