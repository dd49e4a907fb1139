/*
 * Makes sure the "kokoro" folder under a given directory holds the named models, converting them
 * when any is missing. The conversion writes to a staging folder, and its results are moved into
 * place only after it succeeds, so a failed conversion leaves the model folder as it was. When a
 * model later fails, purgeFailedModel deletes the one that contains the failing path, and the next
 * call to complete finds it missing and converts again. Both functions take the same lock for the
 * directory.
 */
#include "KokoroModelFolder.h"

#include "KokoroSources.h"
#include "marlowave/DownloadUtils.h"
#include "marlowave/RepoLock.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace marlowave::KokoroModelFolder {
namespace {

const std::string folderName = "kokoro";

bool hasAll(const fs::path& folder, const std::vector<std::string>& modelNames)
{
    std::error_code error;
    for (const std::string& name : modelNames)
        if (!fs::is_directory(folder / name, error))
            return false;
    return true;
}

// Moves what `to` lacks from `from`; folders both hold are merged, except compiled models, which stay whole.
Status moveMissing(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    fs::create_directories(to, error);
    for (const auto& entry : fs::directory_iterator(from, error)) {
        const fs::path target = to / entry.path().filename();
        std::error_code entryError;
        // An entry the target already has is not overwritten; its staged copy stays behind and
        // goes when the caller removes the staging folder.
        if (!fs::exists(target, entryError)) {
            fs::rename(entry.path(), target, entryError);
        } else if (entry.is_directory(entryError) && fs::is_directory(target, entryError)
                   && entry.path().extension() != ".mlmodelc") {
            if (Status failed = moveMissing(entry.path(), target))
                return failed;
        }
        if (entryError)
            return Error{Error::Kind::fileSystem, "Could not move " + entry.path().string() + " into place: " + entryError.message(),
                         0, target.string()};
    }
    if (error)
        return Error{Error::Kind::fileSystem, "Could not list " + from.string() + ": " + error.message(), 0, from.string()};
    return std::nullopt;
}

}

Status complete(const std::string& directory, const std::vector<std::string>& modelNames)
{
    const fs::path folder = fs::path(directory) / folderName;
    std::error_code error;
    fs::create_directories(directory, error);
    // Taken before the check and held until return, so the check and the conversion that rests on
    // it run under one lock.
    const auto lock = RepoLock::acquire(directory, folderName);
    // A complete folder is only read: where no lock can be made (a disk this user cannot write to), it
    // serves as it is.
    if (hasAll(folder, modelNames))
        return std::nullopt;
    if (error)
        return Error{Error::Kind::fileSystem, "Could not create " + directory + ": " + error.message(), 0, directory};
    if (!lock)
        return lock.error();
    DownloadUtils::logger().info("Kokoro models not found in " + folder.string() + "; converting them from " + KokoroSources::repository);
    // Staging sits beside the final folder because a rename cannot cross file systems. Leftovers
    // of an interrupted run are cleared first.
    const fs::path staging = fs::path(directory) / ("." + folderName + ".download");
    fs::remove_all(staging, error);
    Status result = KokoroSources::conversion().fetchAndConvert(staging.string());
    if (!result)
        result = moveMissing(staging, folder);
    fs::remove_all(staging, error);
    return result;
}

void purgeFailedModel(const std::string& directory, const std::vector<std::string>& modelNames, const Error& failure)
{
    const fs::path folder = fs::path(directory) / folderName;
    for (const std::string& name : modelNames) {
        const fs::path model = folder / name;
        // For a failure at kokoro/A/weights/w.bin, model kokoro/A gives "weights/w.bin" and is
        // removed, while kokoro/B gives "../A/weights/w.bin" and is skipped. An empty result means
        // the two paths cannot be related, such as one absolute and one relative.
        const fs::path inside = fs::path(failure.filePath).lexically_normal().lexically_relative(model.lexically_normal());
        if (failure.filePath.empty() || inside.empty() || *inside.begin() == "..")
            continue;
        DownloadUtils::logger().info("Removing " + name + " to convert it again");
        const auto lock = RepoLock::acquire(directory, folderName);
        std::error_code ignored;
        fs::remove_all(model, ignored);
    }
}

}
