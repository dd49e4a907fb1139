/*
 * Mirrors the matching files of a hub repository into a local folder. snapshot lists the tree,
 * adds up the sizes and passes each match to fetchFile, which checks where the file would land,
 * skips it if it is already in place and otherwise has receive download, verify and swap it in.
 * The addresses and the token for listings and files alike are put together in request. Errors
 * travel back as HubError values, and the first one ends a snapshot while files placed earlier
 * stay on disk.
 */
#include "HubClient.h"

#include "Constants.h"
#include "HubListing.h"
#include "HubPath.h"
#include "HubTransfer.h"

#include <mlrt/FileReplacement.h>
#include <mlrt/HubDigest.h>

#include <fnmatch.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace sottovox {

namespace fs = std::filesystem;

namespace {

// A listing is text; anything near this size is not one.
constexpr std::int64_t maximumListingBytes = 64 << 20;

// request puts its own slash between endpoint and path, so trailing ones would be doubled.
std::string trimmedEndpoint(std::string endpoint)
{
    while (!endpoint.empty() && endpoint.back() == '/')
        endpoint.pop_back();
    return endpoint;
}

// With no flags a star also crosses slashes, so "*.json" matches "a/b.json". An empty pattern list
// matches nothing.
bool matchesAny(const std::string& path, const std::vector<std::string>& patterns)
{
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return fnmatch(pattern.c_str(), path.c_str(), 0) == 0; });
}

// Compares whole path components, so "/a/bc" is not under "/a/b", though a folder does count as
// under itself. It looks only at the text of the paths, so any ".." must be resolved beforehand.
bool isUnderFolder(const fs::path& path, const fs::path& folder)
{
    const auto [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

// Fetches a listed file into a side file that replaces the destination only once its size and digest match.
std::optional<HubError> receive(const HubTransfer::Request& request, const std::string& destination, const std::string& name,
                                std::int64_t size, const mlrt::HubDigest& digest, const HubTransfer::ByteProgress& progress)
{
    mlrt::Result<mlrt::FileReplacement> replacement = mlrt::FileReplacement::begin(destination);
    if (!replacement)
        return HubError{HubError::Kind::fileSystem, replacement.error().message};
    const std::string& partial = replacement.value().sidePath();
    auto received = HubTransfer::fetchFile(request, partial, size, progress);
    if (!received)
        return received.error();
    // Checked before the digest, so a transfer of the wrong length is reported by its byte counts
    // and the file need not be read again.
    if (received.value() != size)
        return HubError{HubError::Kind::integrity, "\"" + name + "\" arrived with " + std::to_string(received.value())
                                                       + " bytes, not the " + std::to_string(size) + " listed"};
    // Only a digest mismatch speaks against the content; other verification errors are reported as
    // file system trouble.
    if (const mlrt::Status verified = digest.verify(partial, name); !verified)
        return HubError{verified.error().code == mlrt::Error::Code::digestMismatch ? HubError::Kind::integrity
                                                                                  : HubError::Kind::fileSystem,
                        verified.error().message};
    if (mlrt::Status placed = replacement.value().commit(); !placed)
        return HubError{HubError::Kind::fileSystem, placed.error().message};
    return std::nullopt;
}

// What one snapshot moves, so progress can be told in bytes over all its files.
struct SnapshotProgress {
    HubProgress state;
    // Held by reference, so the handler must outlive this tracker.
    const HubClient::ProgressHandler& handler;
    // Starts at a value that progress from 0 upwards cannot equal, so the first report gets
    // through.
    int reportedPermille = -1;

    // Calls the handler only when the progress in thousandths changes, since bytes arrive in many
    // small steps: a fraction of 0.4567 gives 456, and later calls stay silent until 457. force
    // gets past this limit for changes the fraction may not show, such as a finished file.
    void report(std::int64_t completed, bool force = false)
    {
        state.completedUnitCount = completed;
        const int permille = static_cast<int>(state.fractionCompleted() * 1000);
        if (!handler || (!force && permille == reportedPermille))
            return;
        reportedPermille = permille;
        handler(state);
    }
};

} // namespace

// An empty endpoint counts as not given and falls back to the default, whereas a given download
// base is used as it is, even when empty.
HubClient::HubClient(std::optional<std::string> downloadBase, std::optional<std::string> token, std::string endpoint)
    : m_downloadBase(downloadBase ? *downloadBase : defaultDownloadBase()), m_token(std::move(token)),
      m_endpoint(trimmedEndpoint(endpoint.empty() ? defaultEndpoint() : std::move(endpoint)))
{
}

std::string HubClient::defaultEndpoint()
{
    const char* value = std::getenv(endpointVariable);
    // A variable that is set but empty is treated like an unset one.
    return trimmedEndpoint(value && *value ? value : Constants::modelHubEndpoint);
}

std::string HubClient::defaultDownloadBase()
{
    // A relative value is ignored, as the XDG base directory rules ask, and the home folder is
    // used instead.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
        return (fs::path(cache) / "sottovox-hub").string();
    const char* home = std::getenv("HOME");
    // Without HOME the result is /tmp/.cache/sottovox-hub.
    return (fs::path(home ? home : "/tmp") / ".cache" / "sottovox-hub").string();
}

Result<std::string, HubError> HubClient::localRepositoryFolder(const std::string& repository) const
{
    // The id becomes folder names below, so its form is checked before it is joined to the base.
    if (!HubPath::isRepositoryId(repository))
        return HubError{HubError::Kind::configuration, "\"" + repository + "\" is not a repository id of the form owner/name"};
    return (fs::path(m_downloadBase) / "models" / repository).lexically_normal().string();
}

Result<HubTransfer::Request, HubError> HubClient::request(const std::string& path) const
{
    // rfind with position 0 can match only at the start, which makes it a prefix test; it is
    // case-sensitive.
    const bool https = m_endpoint.rfind("https://", 0) == 0;
    if (!https && m_endpoint.rfind("http://", 0) != 0)
        return HubError{HubError::Kind::configuration, "The model hub address \"" + m_endpoint + "\" is not an http or https address"};
    HubTransfer::Request request{m_endpoint + "/" + HubTransfer::escapePath(path), std::nullopt};
    // Over plain http the token is left off without an error, and the request goes out
    // anonymously.
    if (m_token && !m_token->empty() && https) {
        // Rejects spaces, line breaks and other control characters, which would corrupt the
        // header. Taking the bytes as unsigned keeps values from 0x80 up from turning negative and
        // failing the first comparison.
        if (std::any_of(m_token->begin(), m_token->end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; }))
            return HubError{HubError::Kind::configuration, "The model hub access token holds characters a request cannot carry"};
        request.bearerToken = m_token;
    }
    return request;
}

Result<std::vector<mlrt::HubTreeEntry>, HubError> HubClient::listTree(const std::string& repository) const
{
    if (!HubPath::isRepositoryId(repository))
        return HubError{HubError::Kind::configuration, "\"" + repository + "\" is not a repository id of the form owner/name"};
    const auto fetchFolder = [&](const std::string& folder) -> Result<std::string, HubError> {
        // The root folder is the empty string and must add no slash; a folder "sub" ends the path
        // in "/tree/main/sub".
        auto request = this->request("api/models/" + repository + "/tree/main" + (folder.empty() ? "" : "/" + folder));
        if (!request)
            return request.error();
        return HubTransfer::fetchText(request.value(), maximumListingBytes);
    };
    return HubListing::walk(fetchFolder, maximumDepth, maximumEntries);
}

// Lists the whole tree first and filters afterwards, keeping the listing's order. If nothing
// matches, the result is an empty list, not an error.
Result<std::vector<std::string>, HubError> HubClient::listFiles(const std::string& repository,
                                                                const std::vector<std::string>& patterns) const
{
    auto tree = listTree(repository);
    if (!tree)
        return tree.error();
    std::vector<std::string> paths;
    for (const mlrt::HubTreeEntry& file : tree.value()) {
        if (matchesAny(file.path, patterns))
            paths.push_back(file.path);
    }
    return paths;
}

Result<std::string, HubError> HubClient::snapshot(const std::string& repository, const std::vector<std::string>& patterns,
                                                  const ProgressHandler& progress) const
{
    auto folder = localRepositoryFolder(repository);
    if (!folder)
        return folder.error();
    auto tree = listTree(repository);
    if (!tree)
        return tree.error();
    std::vector<mlrt::HubTreeEntry> wanted;
    SnapshotProgress tracker{{}, progress};
    for (const mlrt::HubTreeEntry& file : tree.value()) {
        if (matchesAny(file.path, patterns)) {
            wanted.push_back(file);
            // The total has to be complete before the first report, or the fraction would run
            // backwards as files were added.
            tracker.state.totalUnitCount += file.fileSize();
        }
    }
    tracker.state.totalFiles = static_cast<int>(wanted.size());
    // Forced, so the handler hears the totals before any download, even when no file matched.
    tracker.report(0, true);
    std::int64_t done = 0;
    // Captures done by reference, so the bytes of the current file are added to those of finished
    // ones. With files of 300 and 700 bytes, 350 received of the second reports 650 of 1000.
    const HubTransfer::ByteProgress onBytes = [&](std::int64_t received) { tracker.report(done + received); };
    for (const mlrt::HubTreeEntry& file : wanted) {
        if (auto failure = fetchFile(repository, folder.value(), file, onBytes))
            return *failure;
        done += file.fileSize();
        ++tracker.state.completedFiles;
        // Forced because completedFiles has changed even if the thousandths have not.
        tracker.report(done, true);
    }
    return folder.value();
}

std::optional<HubError> HubClient::fetchFile(const std::string& repository, const std::string& folder,
                                             const mlrt::HubTreeEntry& file, const HubTransfer::ByteProgress& progress) const
{
    // An entry that yields no digest is refused here, before any folder is created.
    const mlrt::Result<mlrt::HubDigest> digest = mlrt::HubDigest::of(file, "the hub's listing of " + repository + " at main");
    if (!digest)
        return HubError{HubError::Kind::invalidListing, digest.error().message};
    const fs::path root(folder);
    // Normalizing resolves ".." before the comparison. An absolute file path would replace the
    // root in the join, and the check below refuses that as well.
    const fs::path destination = (root / file.path).lexically_normal();
    if (!isUnderFolder(destination, root))
        return HubError{HubError::Kind::invalidListing, "\"" + file.path + "\" would land outside " + folder};
    std::error_code error;
    fs::create_directories(destination.parent_path(), error);
    if (error)
        return HubError{HubError::Kind::fileSystem, "Could not create " + destination.parent_path().string() + ": " + error.message()};
    // A link inside the repository folder could still lead elsewhere, so the real folders are compared.
    const fs::path realParent = fs::weakly_canonical(destination.parent_path(), error);
    // The root is resolved too, since the download base may itself pass through a link and would
    // then not match the real parent. Should only the first call fail, its empty path is not under
    // the root and is refused all the same.
    const fs::path realRoot = fs::weakly_canonical(root, error);
    if (error || !isUnderFolder(realParent, realRoot))
        return HubError{HubError::Kind::invalidListing, "\"" + file.path + "\" would land outside " + folder};
    const std::int64_t size = file.fileSize();
    const mlrt::Result<bool> inPlace = digest.value().keepsInPlace(destination.string(), size);
    if (!inPlace)
        return HubError{HubError::Kind::fileSystem, inPlace.error().message};
    if (inPlace.value()) {
        // Reports the full size although nothing was downloaded, so the total still advances.
        progress(size);
        return std::nullopt;
    }
    // The path is passed unescaped because request does the escaping; doing it here too would
    // escape it twice.
    auto request = this->request(repository + "/resolve/main/" + file.path);
    if (!request)
        return request.error();
    return receive(request.value(), destination.string(), file.path, size, digest.value(), progress);
}

} // namespace sottovox
