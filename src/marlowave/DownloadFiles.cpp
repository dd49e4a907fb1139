/*
 * Lists one folder of a hub repository and downloads single files from it. downloadFile keeps a
 * file that already matches its digest; otherwise it transfers into a partial file beside the
 * destination, checks size and digest, and only then moves it to its final name. Listings are
 * checked before they are returned, so one path outside the requested folder fails the whole
 * listing. Failures come back as Error values, and an empty Status means success.
 */
#include "DownloadUtils.h"

#include "ListedDigest.h"
#include "ListingPath.h"
#include "ModelRegistry.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace marlowave {
namespace {

// A path from the network, made safe to print: control characters become "?".
std::string printable(std::string text)
{
    // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
    // negative there and count as control characters.
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    return text;
}

Status makeParent(const std::string& path)
{
    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    if (error)
        return Error{Error::Kind::fileSystem, "Could not create the folder of " + path + ": " + error.message(), 0, path};
    return std::nullopt;
}

Status moveIntoPlace(const std::string& from, const std::string& to, const std::string& label)
{
    std::error_code error;
    // A rename replaces an existing file in one step but cannot cross file systems, which is one
    // case where the copy below takes over.
    fs::rename(from, to, error);
    if (!error)
        return std::nullopt;
    DownloadUtils::logger().warning("Move failed" + label + ", attempting copy: " + error.message());
    std::error_code copyError;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, copyError);
    if (copyError)
        return Error{Error::Kind::fileSystem, "Could not copy " + from + " to " + to + ": " + copyError.message(), 0, to};
    // The copy is complete by now, so failing to remove the source does not fail the move.
    fs::remove(from, error);
    return std::nullopt;
}

// Fails the partial file when its size or digest differs from what the listing promised.
Status checkIntegrity(const std::string& path, const std::string& partial, std::int64_t expectedSize,
                      const mlrt::HubDigest& digest)
{
    std::error_code error;
    const auto size = fs::file_size(partial, error);
    // When the size cannot be read this comparison is skipped and the digest check decides. A
    // plain size mismatch is reported with both numbers before the digest is looked at.
    if (!error && static_cast<std::int64_t>(size) != expectedSize)
        return Error{Error::Kind::integrity, "⚠️ Downloaded file size mismatch for " + path + ": got " +
                                                 std::to_string(size) + ", expected " + std::to_string(expectedSize)};
    return ListedDigest::verify(digest, partial, path);
}

}

Result<std::vector<mlrt::HubTreeEntry>> DownloadUtils::listRepoFiles(Repo repo, const std::string& path)
{
    // An empty path lists the root: "" gives "tree/main", and "plda" gives "tree/main/plda".
    const std::string apiPath = path.empty() ? "tree/main" : "tree/main/" + path;
    auto url = ModelRegistry::apiModels(repoRemotePath(repo), apiPath);
    if (!url)
        return url.error();
    auto response = sharedSession().get(url.value(), {}, listingTimeoutSeconds);
    if (!response)
        return response.error();
    if (response->statusCode != 200)
        return HttpSession::statusError(response.value(), url.value(), "the listing of " + repoRemotePath(repo));
    const mlrt::Result<std::vector<mlrt::HubTreeEntry>> entries = mlrt::HubTreeEntry::decodeList(response->body);
    if (!entries)
        return ListedDigest::refusal(entries.error());
    // These paths later become local file names, so they are checked here, before a caller can use
    // them.
    for (const mlrt::HubTreeEntry& entry : entries.value()) {
        if (!ListingPath::isSafe(entry.path) || !ListingPath::isChildOf(entry.path, path))
            return Error{Error::Kind::unsafeListing, "The listing of \"" + printable(path) +
                                                         "\" names a path outside it: \"" + printable(entry.path) + "\""};
    }
    return entries.value();
}

Status DownloadUtils::downloadFile(Repo repo, const std::string& path, const std::string& destination,
                                   std::int64_t expectedSize, const ProgressHandler& progress, double timeoutSeconds,
                                   const mlrt::HubDigest& digest)
{
    if (auto failed = makeParent(destination))
        return failed;
    // Three outcomes: an error when the check itself is refused, true when the file on disk can
    // stay, false when it must be fetched.
    const mlrt::Result<bool> inPlace = digest.keepsInPlace(destination, expectedSize);
    if (!inPlace)
        return ListedDigest::refusal(inPlace.error());
    if (inPlace.value()) {
        logger().info("File already downloaded: " + path);
        // Nothing is transferred in this case, so the handler is told directly that the file is
        // complete.
        if (progress)
            progress(1.0);
        return std::nullopt;
    }
    auto url = ModelRegistry::resolveModelURL(repoRemotePath(repo), path);
    if (!url)
        return url.error();
    const std::string partial = destination + ".download";
    if (auto failed = transferFile(url.value(), partial, progress, timeoutSeconds, expectedSize)) {
        logger().error("Download failed: " + failed->description());
        return failed;
    }
    // A partial that fails the check is deleted, so its wrong bytes are not there for a later try.
    // After a failed transfer, by contrast, nothing is deleted here.
    if (auto failed = checkIntegrity(path, partial, expectedSize, digest)) {
        logger().error(failed->description());
        std::error_code error;
        fs::remove(partial, error);
        return failed;
    }
    if (auto failed = moveIntoPlace(partial, destination, " for " + path)) {
        logger().error("Download failed: " + failed->description());
        return failed;
    }
    logger().info("Downloaded " + path);
    return std::nullopt;
}

DownloadUtils::ProgressHandler DownloadUtils::makeProgressLogger(const std::string& path, std::int64_t expectedSize)
{
    // An empty handler means no progress lines. A file of exactly 100'000'000 bytes still gets
    // none.
    if (expectedSize <= 100'000'000)
        return {};
    // The handler may be copied, and copies must share one last percentage, so it lives behind a
    // shared pointer.
    auto lastPercent = std::make_shared<int>(0);
    const std::string name = ListingPath::lastComponent(path);
    return [lastPercent, name](double fraction) {
        const int percent = static_cast<int>(std::trunc(fraction * 100.0));
        // Logs only after a gain of at least ten points. A fraction of 0.095 truncates to 9 and
        // stays silent; 0.127 gives 12 and is logged, and the next line then comes at 22 or later.
        if (percent < *lastPercent + 10)
            return;
        *lastPercent = percent;
        logger().info("Progress: " + std::to_string(percent) + "% of " + name);
    };
}

}
