/*
 * Fetches assets over HTTP and puts them on disk so that the destination is replaced only by a
 * finished file. ensureAsset returns early for a file that may be kept, else creates the folder,
 * checks the scheme and transfers the body through memory or a side file before it is committed.
 * fetchData shares the scheme and status checks but hands the bytes back and writes nothing.
 */
#include "AssetDownloader.h"

#include "UrlParts.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <mlrt/FileReplacement.h>

namespace fs = std::filesystem;

namespace marlowave {
namespace {

// The status is -1 when no request was made because the address is not HTTP.
Error invalidResponse(const std::string& description, long status)
{
    return Error{Error::Kind::assetResponse,
                 "Unexpected response (status " + std::to_string(status) + ") while downloading " + description,
                 static_cast<int>(status)};
}

// Our session speaks HTTP only; anything else has no HTTP answer to give.
bool isHttp(const std::string& url)
{
    auto parts = UrlParts::parse(url);
    return parts && (parts->scheme == "http" || parts->scheme == "https");
}

Error writeError(const mlrt::Error& error, const std::string& destination)
{
    return Error{Error::Kind::fileSystem, error.message, 0, destination};
}

// The two Status types read in opposite ways: mlrt's is true on success, while this namespace's
// holds a value only on failure. Testing one like the other would swap success and error.
Status commit(mlrt::FileReplacement& replacement, const std::string& destination)
{
    if (mlrt::Status placed = replacement.commit(); !placed)
        return writeError(placed.error(), destination);
    return std::nullopt;
}

}

Status AssetDownloader::writeDataAtomically(const std::string& bytes, const std::string& destination)
{
    if (mlrt::Status placed = mlrt::replaceFile(destination, bytes); !placed)
        return writeError(placed.error(), destination);
    return std::nullopt;
}

Status AssetDownloader::writeAtomically(const std::function<bool(std::ostream&)>& write, const std::string& destination)
{
    mlrt::Result<mlrt::FileReplacement> replacement = mlrt::FileReplacement::begin(destination);
    if (!replacement)
        return writeError(replacement.error(), destination);
    {
        // The inner scope closes the stream before the commit, so no buffered bytes are still
        // unwritten when the side file takes the destination's place.
        std::ofstream out(replacement.value().sidePath(), std::ios::binary | std::ios::trunc);
        // The flush brings out late write errors such as a full disk. A stream that failed to open
        // is caught here too, because its fail state persists.
        if (!write(out) || !out.flush())
            return Error{Error::Kind::fileSystem, "Could not write " + destination, 0, destination};
    }
    return commit(replacement.value(), destination);
}

Result<std::string> AssetDownloader::ensureAsset(const Descriptor& descriptor, const HttpSession& session,
                                                 const AppLogger& logger)
{
    std::error_code error;
    // Existence alone is enough to skip the transfer; the contents are not compared with the
    // remote file.
    if (descriptor.skipIfExists && fs::exists(descriptor.destinationPath, error))
        return descriptor.destinationPath;
    // A folder that already exists is not an error here.
    fs::create_directories(fs::path(descriptor.destinationPath).parent_path(), error);
    if (error)
        return Error{Error::Kind::fileSystem, "Could not create the folder of " + descriptor.destinationPath + ": " +
                                                  error.message(), 0, descriptor.destinationPath};
    logger.info("Downloading " + descriptor.description + "…");
    if (!isHttp(descriptor.remoteURL))
        return invalidResponse(descriptor.description, -1);
    Status stored;
    // Data mode holds the whole body in memory, while the other mode has the session write to the
    // side path, which suits large files better.
    if (descriptor.transferMode == TransferMode::data) {
        auto response = session.get(descriptor.remoteURL, {}, timeoutSeconds);
        if (!response)
            return response.error();
        if (response->statusCode < 200 || response->statusCode > 299)
            return invalidResponse(descriptor.description, response->statusCode);
        stored = writeDataAtomically(response->body, descriptor.destinationPath);
    } else {
        mlrt::Result<mlrt::FileReplacement> replacement = mlrt::FileReplacement::begin(descriptor.destinationPath);
        if (!replacement)
            return writeError(replacement.error(), descriptor.destinationPath);
        auto response = session.download(descriptor.remoteURL, replacement.value().sidePath(), timeoutSeconds);
        if (!response)
            return response.error();
        // The status is checked before the commit, so the body of a 404 answer does not replace a
        // good file at the destination.
        if (response->statusCode < 200 || response->statusCode > 299)
            return invalidResponse(descriptor.description, response->statusCode);
        stored = commit(replacement.value(), descriptor.destinationPath);
    }
    // A value in stored is an error, so the success line below is logged only once the file is in
    // place.
    if (stored)
        return *stored;
    logger.info("Cached " + descriptor.description + " at " + descriptor.destinationPath);
    return descriptor.destinationPath;
}

Result<std::string> AssetDownloader::fetchData(const std::string& url, const std::string& description,
                                               const HttpSession& session, const AppLogger& logger)
{
    logger.debug("Fetching " + description + " from " + url);
    if (!isHttp(url))
        return invalidResponse(description, -1);
    auto response = session.get(url, {}, timeoutSeconds);
    if (!response)
        return response.error();
    if (response->statusCode < 200 || response->statusCode > 299)
        return invalidResponse(description, response->statusCode);
    // The explicit move is needed because a member of a local is not moved on return by itself;
    // without it the whole body would be copied.
    return std::move(response->body);
}

}
