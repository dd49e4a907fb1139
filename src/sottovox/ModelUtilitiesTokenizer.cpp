/*
 * Obtains the tokenizer for a model variant, preferring files on disk over the hub. The variant
 * gives a repository name, the hub maps it to a local folder, and that folder heads the list of
 * places to search. A folder that is found must still load; otherwise control falls through to the
 * hub's download. Either way the result is wrapped together with a folder path.
 */
#include "ModelUtilities.h"

#include "Logging.h"
#include "WhisperTokenizerWrapper.h"

#include <filesystem>

namespace sottovox {

namespace {

std::shared_ptr<WhisperTokenizer> wrap(std::shared_ptr<const BpeTokenizer> tokenizer, std::string folder)
{
    return std::make_shared<WhisperTokenizerWrapper>(std::move(tokenizer), std::move(folder));
}

} // namespace

bool ModelUtilities::hasLocalTokenizer(const std::string& folder)
{
    const std::string path = (std::filesystem::path(folder) / "tokenizer.json").string();
    std::error_code error;
    // The error_code overload makes an unreadable or missing folder count as not found instead of
    // throwing.
    const bool found = std::filesystem::is_regular_file(path, error);
    Logging::debug("Checking for local tokenizer at " + path + " - " + (found ? "found" : "not found"));
    return found;
}

std::optional<std::string> ModelUtilities::findLocalTokenizer(const std::string& repositoryLocation,
                                                              const std::optional<std::string>& tokenizerFolder,
                                                              const std::vector<std::string>& additionalSearchPaths)
{
    std::vector<std::string> searchList{repositoryLocation};
    if (tokenizerFolder)
        searchList.push_back(*tokenizerFolder);
    searchList.insert(searchList.end(), additionalSearchPaths.begin(), additionalSearchPaths.end());
    // The first hit ends the search, so the order of the list is the order of preference. Only
    // tokenizer.json is checked; the returned folder may still lack its configuration file.
    for (const std::string& folder : searchList) {
        if (hasLocalTokenizer(folder)) {
            Logging::debug("Found local tokenizer at " + folder);
            return folder;
        }
    }
    Logging::debug("No tokenizer found in any local search paths");
    return std::nullopt;
}

Result<std::shared_ptr<WhisperTokenizer>, WhisperError> ModelUtilities::prepareTokenizer(
    ModelVariant variant, const std::optional<std::string>& tokenizerFolder,
    const std::vector<std::string>& additionalSearchPaths, TokenizerHub& hub)
{
    const std::string repository = tokenizerRepository(variant);
    const std::string repositoryLocation = hub.localRepositoryFolder(repository);
    // Just one folder is tried. If its configuration is missing or loading fails, the remaining
    // search paths are not visited and the download follows.
    if (const auto folder = findLocalTokenizer(repositoryLocation, tokenizerFolder, additionalSearchPaths)) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(std::filesystem::path(*folder) / "tokenizer_config.json", error)) {
            Logging::debug("Tokenizer configuration not found in local config");
        } else if (auto local = BpeTokenizer::load(*folder); !local) {
            // A load failure is only logged, because the download may still succeed; the caller
            // sees an error only if that fails too.
            Logging::debug("Error loading local tokenizer: " + local.error().message());
        } else {
            Logging::debug("Loading tokenizer from " + *folder);
            return wrap(local.value(), *folder);
        }
    }
    // Reached both when no local folder was found and when the one found could not be used.
    Logging::debug("Downloading tokenizer from Hub at " + repositoryLocation);
    auto downloaded = hub.downloadTokenizer(repository);
    if (!downloaded)
        return downloaded.error();
    return wrap(downloaded.value(), repositoryLocation);
}

} // namespace sottovox
