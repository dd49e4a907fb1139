/*
 * Supplies the hub operations for a run without network access: the support table request yields
 * the built-in table, a variant download comes back as an error value, and the tokenizer hub works
 * out folder paths but refuses to download. Callers go through the same three members as with any
 * other access object.
 */
#include "ModelRepositoryAccess.h"

#include "HubClient.h"

#include <filesystem>

namespace sottovox {

namespace {

// Repositories as a hub snapshot would lay them out under a base folder; nothing is ever downloaded.
class LocalTokenizerHub : public TokenizerHub {
public:
    explicit LocalTokenizerHub(std::string base) : m_base(std::move(base)) {}

    std::string localRepositoryFolder(const std::string& repository) const override
    {
        // With base "/b", the repository "openai/whisper-base" gives
        // "/b/models/openai/whisper-base", as its slash becomes a folder level. A repository that
        // began with a slash would replace the base altogether.
        return (std::filesystem::path(m_base) / "models" / repository).string();
    }

    Result<std::shared_ptr<const BpeTokenizer>, WhisperError> downloadTokenizer(const std::string& repository) override
    {
        return WhisperError(WhisperError::Kind::tokenizerUnavailable,
                            "No tokenizer for " + repository + " was found on this machine");
    }

private:
    std::string m_base;
};

} // namespace

ModelRepositoryAccess ModelRepositoryAccess::offline(const std::optional<std::string>& downloadBase)
{
    ModelRepositoryAccess access;
    access.fetchModelSupportConfig = [](const std::string&, const std::optional<std::string>&,
                                        const std::optional<std::string>&, const std::string&,
                                        const std::string&) { return ModelSupportConfig::fallback(); };
    access.downloadModelVariant = [](const std::string& variant, const std::optional<std::string>&, bool,
                                     const std::string& repository, const std::optional<std::string>&,
                                     const std::string&) -> Result<std::string, WhisperError> {
        return WhisperError(WhisperError::Kind::modelsUnavailable,
                            "Downloads are not available here: no model " + variant + " from " + repository);
    };
    // value_or evaluates its argument first, so the default base is computed even when the caller
    // passes one.
    access.tokenizerHub = std::make_shared<LocalTokenizerHub>(downloadBase.value_or(HubClient::defaultDownloadBase()));
    return access;
}

} // namespace sottovox
