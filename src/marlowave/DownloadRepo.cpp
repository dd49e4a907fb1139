/*
 * Fetches a whole model repository and puts it in place as one folder. downloadRepo takes the
 * repository's lock and hands over to downloadRepoInto, which fills a staging folder either by
 * running a conversion or by walking the hub's listing, then swaps that folder in. The walk picks
 * the required model folders and the loose .json and .txt files at the root, and downloadDirectory
 * recurses into each model. One entry counter is passed by reference through the whole walk, so
 * its limit covers the repository and not a single folder.
 */
#include "DownloadUtils.h"

#include "ByteCount.h"
#include "ListedDigest.h"
#include "ListingPath.h"
#include "DiarizerSources.h"
#include "ModelNames.h"
#include "PublishedModels.h"
#include "RepoLock.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace marlowave {
namespace {

bool endsWith(const std::string& text, const std::string& suffix)
{
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

Status makeFolder(const fs::path& folder)
{
    // A folder that already exists is no error, so this can be called again on a kept staging
    // folder.
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return Error{Error::Kind::fileSystem, "Could not create " + folder.string() + ": " + error.message(), 0,
                     folder.string()};
    return std::nullopt;
}

// The local place of a listed path; refused when it would leave `base`.
Result<std::string> destinationUnder(const fs::path& base, const std::string& path)
{
    // Normalising first exposes paths that climb out. With base "/m", "a/b" becomes "/m/a/b" and
    // passes, while "../x" becomes "/x", whose relative form "../x" starts with ".." and is
    // refused. An absolute path replaces the base when joined and is caught the same way.
    const fs::path target = (base / path).lexically_normal();
    const fs::path relative = target.lexically_relative(base.lexically_normal());
    if (!ListingPath::isSafe(path) || relative.empty() || *relative.begin() == "..")
        return Error{Error::Kind::unsafeListing, "A listed path leaves its folder: " + path};
    return target.string();
}

// The required name a root model folder stands for: itself, or a name with a folder part ending in it.
std::optional<std::string> requiredNameFor(const std::set<std::string>& required, const std::string& path)
{
    // An exact match wins over a match by ending.
    if (required.count(path))
        return path;
    for (const std::string& name : required) {
        // The slash makes the whole last part match: "a/Model.mlmodelc" answers to
        // "Model.mlmodelc", but "a/MyModel.mlmodelc" does not. If several names fit, the first in
        // sorted order is taken.
        if (endsWith(name, "/" + path))
            return name;
    }
    return std::nullopt;
}

// A listing may leave out what the repository must hold, down to listing nothing at all.
Status missingModels(Repo repo, const fs::path& staging, const std::optional<std::string>& variant)
{
    std::string missing;
    std::error_code error;
    // Goes through all names before failing, so the message lists each missing model at once.
    for (const std::string& name : ModelNames::getRequiredModelNames(repo, variant))
        if (!fs::is_directory(staging / name, error))
            missing += (missing.empty() ? "" : ", ") + name;
    if (missing.empty())
        return std::nullopt;
    return Error{Error::Kind::fileNoSuchFile, repoRemotePath(repo) + " lacks required models: " + missing};
}

// A listed file is fetched only when the listing says what its bytes hash to.
Result<mlrt::HubDigest> listedDigest(Repo repo, const mlrt::HubTreeEntry& entry)
{
    const mlrt::Result<mlrt::HubDigest> digest = mlrt::HubDigest::of(entry, "the hub's listing of " + repoRemotePath(repo) + " at main");
    if (!digest)
        return ListedDigest::refusal(digest.error());
    return digest.value();
}

std::string stagingFolder(const std::string& directory, Repo repo)
{
    // The staging folder shares a parent with the final folder, so placeStaged can rename it. Its
    // name is the same on each run, which lets a retry find what an earlier one left.
    return (fs::path(directory) / ("." + repoFolderName(repo) + ".download")).string();
}

}

Status DownloadUtils::downloadRepo(Repo repo, const std::string& directory, const std::optional<std::string>& variant)
{
    if (auto failed = makeFolder(directory))
        return failed;
    // The lock object is a local, so it lives until downloadRepoInto has returned, the final swap
    // included.
    auto lock = RepoLock::acquire(directory, repoFolderName(repo));
    if (!lock)
        return lock.error();
    // The null conversion leaves the choice between converting and walking the listing to
    // downloadRepoInto.
    return downloadRepoInto(repo, directory, variant, nullptr);
}

namespace {

// The finished staging folder becomes the repository folder.
Status placeStaged(const fs::path& staging, const std::string& directory, const std::string& folderName)
{
    const fs::path folder = fs::path(directory) / folderName;
    std::error_code error;
    // A rename cannot replace a folder with contents, so the old one is removed first. Between the
    // two calls no repository folder exists, so both must run under the lock.
    fs::remove_all(folder, error);
    fs::rename(staging, folder, error);
    if (error)
        return Error{Error::Kind::fileSystem, "Could not move " + staging.string() + " into place: " + error.message(), 0,
                     folder.string()};
    DownloadUtils::logger().info("Downloaded all required models for " + folderName);
    return std::nullopt;
}

}

// Runs under the repository's lock: everything lands in the staging folder, which becomes the
// repository folder only once it is complete.
Status DownloadUtils::downloadRepoInto(Repo repo, const std::string& directory, const std::optional<std::string>& variant,
                                       const RepoConversion* conversion)
{
    const std::string folderName = repoFolderName(repo);
    logger().info("Downloading " + folderName + " from HuggingFace...");
    const fs::path staging = stagingFolder(directory, repo);
    // Repositories no hub publishes in this runtime's format are made here, whoever asks for them.
    std::optional<RepoConversion> published;
    // A conversion passed in by the caller wins, then the diariser's own, then one for a published
    // model; only when none applies is the listing walked.
    if (!conversion && repo == Repo::diarizer)
        conversion = &DiarizerSources::conversion(variant);
    // The conversion is stored in `published`, which is declared outside this block, because the
    // pointer is still used further down. Pointing at a temporary would leave it dangling.
    if (const PublishedModel* model = PublishedModels::find(repo); !conversion && model)
        conversion = &published.emplace(PublishedModels::conversion(*model));
    std::error_code ignored;
    // A conversion starts afresh; a listing's finished files are kept, so a retry resumes.
    if (conversion)
        fs::remove_all(staging, ignored);
    if (auto failed = makeFolder(staging))
        return failed;
    // What happens to staging depends on the failure. A failed conversion clears it, and a
    // broken-off walk leaves it, since downloadFile skips files that already match. A walk that
    // finished but lacks required models clears it too.
    if (conversion) {
        if (auto failed = conversion->fetchAndConvert(staging.string())) {
            fs::remove_all(staging, ignored);
            return failed;
        }
    } else if (auto failed = walkListing(repo, staging.string(), variant)) {
        return failed;
    } else if (auto missing = missingModels(repo, staging, variant)) {
        fs::remove_all(staging, ignored);
        return missing;
    }
    return placeStaged(staging, directory, folderName);
}

Status DownloadUtils::walkListing(Repo repo, const std::string& stagingPath, const std::optional<std::string>& variant)
{
    const fs::path staging = stagingPath;
    const std::set<std::string> required = ModelNames::getRequiredModelNames(repo, variant);
    auto entries = listRepoFiles(repo, "");
    if (!entries)
        return entries.error();
    // The root's own entries count towards the total that downloadDirectory checks.
    std::int64_t entriesSeen = static_cast<std::int64_t>(entries->size());
    for (const mlrt::HubTreeEntry& entry : entries.value()) {
        // Only two kinds of root entry are fetched: required .mlmodelc folders, and .json or .txt
        // files. Others, such as a "README.md", are passed over.
        if (entry.type == "directory" && endsWith(entry.path, ".mlmodelc")) {
            auto name = requiredNameFor(required, entry.path);
            if (!name) {
                logger().info("Skipping unrequired model: " + entry.path);
                continue;
            }
            logger().info("Downloading required model: " + entry.path);
            fs::path base = staging;
            // The model is listed at the root but required inside a folder. For the required name
            // "a/Model.mlmodelc" the base becomes staging/a, and downloadDirectory adds
            // "Model.mlmodelc", which is where missingModels looks. Only the first component is
            // used, so this fits names with a single folder part.
            if (*name != entry.path) {
                base /= ListingPath::firstComponent(*name);
                if (auto failed = makeFolder(base))
                    return failed;
            }
            if (auto failed = downloadDirectory(repo, entry.path, base.string(), 1, entriesSeen))
                return failed;
        } else if (entry.type == "file" && (endsWith(entry.path, ".json") || endsWith(entry.path, ".txt"))) {
            auto destination = destinationUnder(staging, entry.path);
            if (!destination)
                return destination.error();
            // The digest is settled before any transfer, and an entry without a usable one ends
            // the walk.
            const Result<mlrt::HubDigest> digest = listedDigest(repo, entry);
            if (!digest)
                return digest.error();
            logger().info("Downloading " + entry.path);
            if (auto failed = downloadFile(repo, entry.path, destination.value(), entry.fileSize(), {}, transferPolicy().idleTimeoutSeconds,
                                           digest.value()))
                return failed;
        }
    }
    return std::nullopt;
}

Status DownloadUtils::downloadDirectory(Repo repo, const std::string& path, const std::string& base)
{
    // A call from outside starts its own count, so the entry limit applies to this one folder
    // tree.
    std::int64_t entriesSeen = 0;
    return downloadDirectory(repo, path, base, 1, entriesSeen);
}

Status DownloadUtils::downloadDirectory(Repo repo, const std::string& path, const std::string& base, int depth,
                                        std::int64_t& entriesSeen)
{
    // Tested before any folder is made or request sent, so the recursion stops even if the
    // listings keep nesting. A depth equal to the limit is still allowed.
    if (depth > maxListingDepth)
        return Error{Error::Kind::unsafeListing, "The listing of " + path + " nests deeper than " +
                                                     std::to_string(maxListingDepth) + " folders"};
    auto folder = destinationUnder(base, path);
    if (!folder)
        return folder.error();
    if (auto failed = makeFolder(folder.value()))
        return failed;
    auto entries = listRepoFiles(repo, path);
    if (!entries)
        return entries.error();
    // Siblings add up as well as levels: three folders of 10 entries add 30. The limit is tested
    // before any file of this listing is fetched.
    entriesSeen += static_cast<std::int64_t>(entries->size());
    if (entriesSeen > maxListingEntries)
        return Error{Error::Kind::unsafeListing, "The repository lists more than " + std::to_string(maxListingEntries) +
                                                     " entries"};
    for (const mlrt::HubTreeEntry& entry : entries.value()) {
        if (entry.type == "directory") {
            // Listed paths start at the repository root, so base is passed on unchanged; adding
            // the current folder to it would repeat that part of the path.
            if (auto failed = downloadDirectory(repo, entry.path, base, depth + 1, entriesSeen))
                return failed;
        } else if (entry.type == "file") {
            auto destination = destinationUnder(base, entry.path);
            if (!destination)
                return destination.error();
            const Result<mlrt::HubDigest> digest = listedDigest(repo, entry);
            if (!digest)
                return digest.error();
            const std::int64_t size = entry.fileSize();
            const std::string line = "Downloading " + entry.path + " (" + binaryByteCount(size) + ")";
            // Files up to 10'000'000 bytes are logged at debug level only. The progress logger has
            // its own, higher threshold.
            logger().log(size <= 10'000'000 ? AppLogger::Level::debug : AppLogger::Level::info, line);
            if (auto failed = downloadFile(repo, entry.path, destination.value(), size,
                                           makeProgressLogger(entry.path, size), transferPolicy().idleTimeoutSeconds, digest.value()))
                return failed;
        }
    }
    return std::nullopt;
}

}
