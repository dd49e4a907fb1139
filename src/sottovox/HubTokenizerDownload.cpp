/*
 * Fetches a repository's tokenizer files through the hub client, then loads the tokenizer from the
 * resulting local folder.
 */
#include "HubTokenizerDownload.h"

namespace sottovox {

std::string HubTokenizerDownload::localRepositoryFolder(const std::string& repository) const
{
    // The return type has no room for an error, so a refused repository id comes back as an empty
    // string.
    auto folder = m_client.localRepositoryFolder(repository);
    return folder ? folder.value() : std::string();
}

Result<std::shared_ptr<const BpeTokenizer>, WhisperError> HubTokenizerDownload::downloadTokenizer(const std::string& repository)
{
    auto folder = m_client.snapshot(repository, {"tokenizer.json", "tokenizer_config.json"});
    if (!folder)
        return WhisperError(WhisperError::Kind::tokenizerUnavailable,
                            "Could not download the tokenizer of " + repository + ": " + folder.error().message());
    return BpeTokenizer::load(folder.value());
}

} // namespace sottovox
