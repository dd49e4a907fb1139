#include "HubClient.h"

#include "Constants.h"
#include "FileDigest.h"
#include "HubListing.h"
#include "HubPath.h"
#include "HubTransfer.h"

#include <mlrt/FileReplacement.h>

#include <fnmatch.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace sottovox {

namespace fs = std::filesystem;

namespace {

// A listing is text; anything near this size is not one.
constexpr std::int64_t maximumListingBytes = 64 << 20;

std::string trimmedEndpoint(std::string endpoint)
{
    while (!endpoint.empty() && endpoint.back() == '/')
        endpoint.pop_back();
    return endpoint;
}

bool matchesAny(const std::string& path, const std::vector<std::string>& patterns)
{
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return fnmatch(pattern.c_str(), path.c_str(), 0) == 0; });
}

bool isUnderFolder(const fs::path& path, const fs::path& folder)
{
    const auto [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

bool isInPlace(const std::string& destination, const HubListing::File& file)
{
    std::error_code error;
    if (!fs::is_regular_file(destination, error) || static_cast<std::int64_t>(fs::file_size(destination, error)) != file.size)
        return false;
    return !file.sha256 || sha256Hex(destination) == file.sha256;
}

// What one snapshot moves, so progress can be told in bytes over all its files.
struct SnapshotProgress {
    HubProgress state;
    const HubClient::ProgressHandler& handler;
    int reportedPermille = -1;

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

HubClient::HubClient(std::optional<std::string> downloadBase, std::optional<std::string> token, std::string endpoint)
    : m_downloadBase(downloadBase ? *downloadBase : defaultDownloadBase()), m_token(std::move(token)),
      m_endpoint(trimmedEndpoint(endpoint.empty() ? defaultEndpoint() : std::move(endpoint)))
{
}

std::string HubClient::defaultEndpoint()
{
    const char* value = std::getenv(endpointVariable);
    return trimmedEndpoint(value && *value ? value : Constants::modelHubEndpoint);
}

std::string HubClient::defaultDownloadBase()
{
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
        return (fs::path(cache) / "sottovox-hub").string();
    const char* home = std::getenv("HOME");
    return (fs::path(home ? home : "/tmp") / ".cache" / "sottovox-hub").string();
}

Result<std::string, HubError> HubClient::localRepositoryFolder(const std::string& repository) const
{
    if (!HubPath::isRepositoryId(repository))
        return HubError{HubError::Kind::configuration, "\"" + repository + "\" is not a repository id of the form owner/name"};
    return (fs::path(m_downloadBase) / "models" / repository).lexically_normal().string();
}

Result<HubTransfer::Request, HubError> HubClient::request(const std::string& path) const
{
    const bool https = m_endpoint.rfind("https://", 0) == 0;
    if (!https && m_endpoint.rfind("http://", 0) != 0)
        return HubError{HubError::Kind::configuration, "The model hub address \"" + m_endpoint + "\" is not an http or https address"};
    HubTransfer::Request request{m_endpoint + "/" + HubTransfer::escapePath(path), std::nullopt};
    if (m_token && !m_token->empty() && https) {
        if (std::any_of(m_token->begin(), m_token->end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; }))
            return HubError{HubError::Kind::configuration, "The model hub access token holds characters a request cannot carry"};
        request.bearerToken = m_token;
    }
    return request;
}

Result<std::vector<HubListing::File>, HubError> HubClient::listTree(const std::string& repository) const
{
    if (!HubPath::isRepositoryId(repository))
        return HubError{HubError::Kind::configuration, "\"" + repository + "\" is not a repository id of the form owner/name"};
    const auto fetchFolder = [&](const std::string& folder) -> Result<std::string, HubError> {
        auto request = this->request("api/models/" + repository + "/tree/main" + (folder.empty() ? "" : "/" + folder));
        if (!request)
            return request.error();
        return HubTransfer::fetchText(request.value(), maximumListingBytes);
    };
    return HubListing::walk(fetchFolder, maximumDepth, maximumEntries);
}

Result<std::vector<std::string>, HubError> HubClient::listFiles(const std::string& repository,
                                                                const std::vector<std::string>& patterns) const
{
    auto tree = listTree(repository);
    if (!tree)
        return tree.error();
    std::vector<std::string> paths;
    for (const HubListing::File& file : tree.value()) {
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
    std::vector<HubListing::File> wanted;
    SnapshotProgress tracker{{}, progress};
    for (const HubListing::File& file : tree.value()) {
        if (matchesAny(file.path, patterns)) {
            wanted.push_back(file);
            tracker.state.totalUnitCount += file.size;
        }
    }
    tracker.state.totalFiles = static_cast<int>(wanted.size());
    tracker.report(0, true);
    std::int64_t done = 0;
    const HubTransfer::ByteProgress onBytes = [&](std::int64_t received) { tracker.report(done + received); };
    for (const HubListing::File& file : wanted) {
        if (auto failure = fetchFile(repository, folder.value(), file, onBytes))
            return *failure;
        done += file.size;
        ++tracker.state.completedFiles;
        tracker.report(done, true);
    }
    return folder.value();
}

std::optional<HubError> HubClient::fetchFile(const std::string& repository, const std::string& folder,
                                             const HubListing::File& file, const HubTransfer::ByteProgress& progress) const
{
    const fs::path root(folder);
    const fs::path destination = (root / file.path).lexically_normal();
    if (!isUnderFolder(destination, root))
        return HubError{HubError::Kind::invalidListing, "\"" + file.path + "\" would land outside " + folder};
    std::error_code error;
    fs::create_directories(destination.parent_path(), error);
    if (error)
        return HubError{HubError::Kind::fileSystem, "Could not create " + destination.parent_path().string() + ": " + error.message()};
    // A link inside the repository folder could still lead elsewhere, so the real folders are compared.
    const fs::path realParent = fs::weakly_canonical(destination.parent_path(), error);
    const fs::path realRoot = fs::weakly_canonical(root, error);
    if (error || !isUnderFolder(realParent, realRoot))
        return HubError{HubError::Kind::invalidListing, "\"" + file.path + "\" would land outside " + folder};
    if (isInPlace(destination.string(), file)) {
        progress(file.size);
        return std::nullopt;
    }
    auto request = this->request(repository + "/resolve/main/" + file.path);
    if (!request)
        return request.error();
    mlrt::Result<mlrt::FileReplacement> replacement = mlrt::FileReplacement::begin(destination.string());
    if (!replacement)
        return HubError{HubError::Kind::fileSystem, replacement.error().message};
    const std::string& partial = replacement.value().sidePath();
    auto received = HubTransfer::fetchFile(request.value(), partial, file.size, progress);
    if (!received)
        return received.error();
    if (received.value() != file.size)
        return HubError{HubError::Kind::integrity, "\"" + file.path + "\" arrived with " + std::to_string(received.value())
                                                       + " bytes, not the " + std::to_string(file.size) + " listed"};
    if (file.sha256 && sha256Hex(partial) != file.sha256)
        return HubError{HubError::Kind::integrity, "\"" + file.path + "\" does not match its listed checksum"};
    if (mlrt::Status placed = replacement.value().commit(); !placed)
        return HubError{HubError::Kind::fileSystem, placed.error().message};
    return std::nullopt;
}

} // namespace sottovox
