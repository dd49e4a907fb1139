/*
 * Turns a repository name and a list of model names into loaded models, downloading the repository
 * when its folder is absent. loadModels prepares the folder, fetches under a lock if needed, then
 * loads the models one by one through loadOne. loadModelsWithRecovery wraps it: after an error
 * that is not final it deletes the repository's folder and runs loadModels once more. The presence
 * of the folder alone decides whether a download happens, which is why the retry has to delete it
 * first.
 */
#include "DownloadUtils.h"

#include "DiarizerSources.h"
#include "RepoLock.h"
#include "SystemInfo.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace marlowave {
namespace {

// The folder's names, sorted, as ["a", "b"].
std::string quotedList(const fs::path& folder)
{
    // A folder that cannot be opened gives "[]", since the iterator then starts at its end.
    // Directory order is unspecified, hence the sort.
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string text = "[";
    for (const std::string& name : names)
        text += (text.size() > 1 ? ", \"" : "\"") + name + "\"";
    return text + "]";
}

// Checks the model's folder before handing it to the runtime, so that a missing or incomplete
// model gets an error naming what is wrong with it. Each error carries the path concerned.
Result<mlrt::Model> loadOne(const fs::path& repoFolder, const std::string& name, const mlrt::ModelConfiguration& configuration)
{
    const fs::path folder = repoFolder / name;
    std::error_code error;
    // exists also returns false when the path cannot be examined, so that case is reported as not
    // found too.
    if (!fs::exists(folder, error))
        return Error{Error::Kind::fileNoSuchFile, "Model file not found: " + name, 4, folder.string()};
    if (!fs::is_directory(folder, error))
        return Error{Error::Kind::fileReadCorruptFile, "Model path is not a directory: " + name, 259, folder.string()};
    const fs::path data = folder / "coremldata.bin";
    if (!fs::exists(data, error)) {
        DownloadUtils::logger().error("Missing coremldata.bin in " + name);
        return Error{Error::Kind::fileReadCorruptFile, "Missing coremldata.bin in model: " + name, 259, data.string()};
    }
    // A steady clock keeps the logged duration right when the system time is changed during the
    // load.
    const auto start = std::chrono::steady_clock::now();
    auto model = mlrt::Model::load(folder.string(), configuration);
    if (!model) {
        DownloadUtils::logger().error("Failed to load model " + name + ": " + model.error().message);
        const fs::path parent = folder.parent_path();
        // The names beside the model go to the log only; the caller gets the runtime's message and
        // the folder.
        if (fs::is_directory(parent, error))
            DownloadUtils::logger().error("Model directory contents: " + quotedList(parent));
        return Error{Error::Kind::modelLoad, model.error().message, 0, folder.string()};
    }
    const double milliseconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000.0;
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.2f", milliseconds);
    DownloadUtils::logger().info("Compiled model " + name + " in " + figure + " ms :: " + SystemInfo::summary());
    return model.value();
}

}

std::string DownloadUtils::defaultModelsRoot()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    // An empty XDG_DATA_HOME counts as unset. With HOME at /home/u the result is
    // /home/u/.local/share/Marlowave/Models; without HOME the path starts at the working
    // directory.
    fs::path root = data && *data ? fs::path(data) : fs::path(std::getenv("HOME") ? std::getenv("HOME") : ".") / ".local/share";
    return (root / "Marlowave" / "Models").string();
}

// Returns either a model for every requested name or the first error met; models loaded before a
// failure are dropped with the map.
Result<DownloadUtils::ModelMap> DownloadUtils::loadModels(Repo repo, const std::vector<std::string>& modelNames,
                                                          const std::string& directory,
                                                          const mlrt::ModelConfiguration& configuration,
                                                          const std::optional<std::string>& variant,
                                                          const RepoConversion* conversion)
{
    SystemInfo::logHostEnvironmentOnce(logger());
    std::error_code error;
    // A directory that already exists is not an error here.
    fs::create_directories(directory, error);
    if (error)
        return Error{Error::Kind::fileSystem, "Could not create " + directory + ": " + error.message(), 0, directory};
    const fs::path repoFolder = fs::path(directory) / repoFolderName(repo);
    // A diariser repository made for the online diariser lacks what only the offline one reads.
    if (repo == Repo::diarizer && !conversion && variant == std::optional<std::string>("offline"))
        if (auto failed = DiarizerSources::addOfflineModels(directory))
            return *failed;
    {
        // A folder already there is only read: where no lock can be made (a disk this user cannot write
        // to), it serves as it is.
        auto lock = RepoLock::acquire(directory, repoFolderName(repo));
        // Looked up only after asking for the lock, so a folder completed by an earlier holder is
        // found instead of downloaded again. A missing lock matters only on this branch, which
        // writes.
        if (!fs::exists(repoFolder, error)) {
            if (!lock)
                return lock.error();
            logger().info("Models not found in cache at " + repoFolder.string());
            // The download returns an empty value on success and the error otherwise.
            if (auto failed = downloadRepoInto(repo, directory, variant, conversion))
                return *failed;
        } else {
            logger().info("Found " + repoFolderName(repo) + " locally, no download needed");
        }
    }
    ModelMap models;
    for (const std::string& name : modelNames) {
        auto model = loadOne(repoFolder, name, configuration);
        if (!model)
            return model.error();
        // emplace keeps the first model when a name is listed twice, though the second is still
        // loaded.
        models.emplace(name, model.value());
    }
    return models;
}

// The whole repository folder is given up, not just the model that failed, so one damaged model
// costs a full download. The second result is returned as it is, with no further retry.
Result<DownloadUtils::ModelMap> DownloadUtils::loadModelsWithRecovery(Repo repo, const std::vector<std::string>& modelNames,
                                                                      const std::string& directory,
                                                                      const mlrt::ModelConfiguration& configuration,
                                                                      const std::optional<std::string>& variant,
                                                                      const RepoConversion* conversion, const AppLogger& log)
{
    SystemInfo::logHostEnvironmentOnce(logger());
    auto first = loadModels(repo, modelNames, directory, configuration, variant, conversion);
    // A final error goes straight back and leaves the folder on disk.
    if (first || first.error().isFinal())
        return first;
    log.warning("First load failed: " + first.error().description());
    log.info("Deleting cache and re-downloading…");
    {
        auto lock = RepoLock::acquire(directory, repoFolderName(repo));
        std::error_code ignored;
        fs::remove_all(fs::path(directory) / repoFolderName(repo), ignored);
    }
    return loadModels(repo, modelNames, directory, configuration, variant, conversion);
}

}
