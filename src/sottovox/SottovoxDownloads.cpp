/*
 * Finds files in a model repository by name pattern, fetches them through a HubClient and hands
 * back a parsed support configuration or a local model folder. Both entry points list first and
 * take a snapshot second, so that only what was chosen is downloaded. They treat failure
 * differently: the support configuration falls back to a built-in one, while a model download
 * returns its error to the caller. The helpers in the unnamed namespace build log text and reduce
 * file listings to folder names.
 */
#include "SottovoxDownloads.h"

#include "HubClient.h"
#include "Logging.h"

#include <mlrt/RegularFile.h>

#include <filesystem>
#include <set>

namespace sottovox {

namespace {

std::string inQuotes(const std::string& text)
{
    return "\"" + text + "\"";
}

// Items are quoted and separated by commas: a and b give ["a", "b"], and an empty list gives [].
std::string listText(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + inQuotes(item);
    return "[" + text + "]";
}

std::string repositoryText(const std::string& repository)
{
    return repository + " (models)";
}

// The top-level folders of the listed paths.
std::set<std::string> folderSet(const std::vector<std::string>& paths)
{
    // A set, because a folder shows up once for each file in it: x/a.bin and x/b/c.bin both give
    // x. A path without a slash is kept whole, so a file at the root counts as a folder too.
    std::set<std::string> folders;
    for (const std::string& path : paths)
        folders.insert(path.substr(0, path.find('/')));
    return folders;
}

// Only lists the repository and downloads nothing. An empty set is a success, so callers must
// check the size themselves.
Result<std::set<std::string>, HubError> findFolders(const HubClient& client, const std::string& repository,
                                                     const std::string& pattern)
{
    Logging::debug("Searching for models matching " + inQuotes(pattern) + " in " + repositoryText(repository));
    auto paths = client.listFiles(repository, {pattern});
    if (!paths) {
        Logging::debug(paths.error().message());
        return paths.error();
    }
    return folderSet(paths.value());
}

ModelSupportConfig fallbackAfter(const std::string& error)
{
    Logging::error("Fetch model support config failed with error: " + error);
    return ModelSupportConfig::fallback();
}

} // namespace

ModelSupportConfig SottovoxDownloads::fetchModelSupportConfig(const std::string& repository,
                                                              const std::optional<std::string>& downloadBase,
                                                              const std::optional<std::string>& token,
                                                              const std::string& filePattern, const std::string& endpoint)
{
    const HubClient client(downloadBase, token, endpoint);
    Logging::debug("Searching for config file matching " + inQuotes(filePattern) + " in " + repository);
    auto paths = client.listFiles(repository, {filePattern});
    if (!paths)
        return fallbackAfter(paths.error().message());
    // An empty listing is not treated as an error: it is logged as information, unlike the
    // failures that go through fallbackAfter.
    if (paths.value().empty()) {
        Logging::info("No config files found matching " + inQuotes(filePattern) + " in " + repository + ", using fallback");
        return ModelSupportConfig::fallback();
    }
    // The first path in the client's listing order wins, and its exact name then serves as the
    // snapshot pattern, so the other matches are not requested.
    const std::string chosen = paths.value().front();
    if (paths.value().size() > 1)
        Logging::info("Multiple config files found (" + std::to_string(paths.value().size()) + "): " + listText(paths.value())
                      + ". Using first matching file: " + chosen);
    auto root = client.snapshot(repository, {chosen});
    if (!root)
        return fallbackAfter(root.error().message());
    const std::string path = (std::filesystem::path(root.value()) / chosen).string();
    // The read is given a size limit, so an oversized file ends in the fallback instead of being
    // parsed.
    const mlrt::Result<std::string> text = mlrt::RegularFile::read(path, mlrt::RegularFile::maxModelTextBytes);
    if (!text)
        return fallbackAfter("Could not read " + path + ": " + text.error().message);
    // With exceptions turned off, malformed JSON yields a discarded value, which the next check
    // turns into the fallback. Valid JSON with unsuitable content is caught later by fromJson.
    const Json document = Json::parse(text.value(), nullptr, false);
    if (document.is_discarded())
        return fallbackAfter("The data couldn't be read because it isn't in the correct format.");
    auto config = ModelSupportConfig::fromJson(document);
    if (!config)
        return fallbackAfter(config.error().description());
    return config.value();
}

Result<std::string, ModelDownloadError> SottovoxDownloads::downloadModelVariant(
    const std::string& variant, const std::optional<std::string>& downloadBase, bool /*useBackgroundSession*/,
    const std::string& repository, const std::optional<std::string>& token, const std::string& endpoint,
    const ProgressCallback& progress)
{
    const HubClient client(downloadBase, token, endpoint);
    std::string pattern = "*" + variant + "/*";
    auto folders = findFolders(client, repository, pattern);
    if (!folders)
        return ModelDownloadError(folders.error());
    if (folders.value().size() != 1) {
        Logging::debug("Multiple models found matching " + inQuotes(pattern));
        // The variable is overwritten on purpose: the snapshot below must use the same pattern
        // that singled out the folder, or it would fetch the rejected ones as well.
        pattern = "*openai*" + variant + "/*";
        folders = findFolders(client, repository, pattern);
        if (!folders)
            return ModelDownloadError(folders.error());
        if (folders.value().size() != 1) {
            const WhisperError error(WhisperError::Kind::modelsUnavailable,
                                     std::string(folders.value().empty() ? "No" : "Multiple") + " models found matching "
                                         + inQuotes(pattern) + " in " + repositoryText(repository));
            Logging::debug(error.message());
            return ModelDownloadError(error);
        }
    }
    // Exactly one folder is left on every path to this line, so begin() can be dereferenced.
    const std::string folder = *folders.value().begin();
    Logging::debug("Downloading model " + folder + "...");
    auto root = client.snapshot(repository, {pattern}, [&](const HubProgress& state) {
        Logging::debug(state.description());
        // The callback defaults to an empty function, and calling that would throw.
        if (progress)
            progress(state);
    });
    if (!root) {
        Logging::debug(root.error().message());
        return ModelDownloadError(root.error());
    }
    return (std::filesystem::path(root.value()) / folder).string();
}

} // namespace sottovox
