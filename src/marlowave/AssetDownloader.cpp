#include "AssetDownloader.h"

#include "UrlParts.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace marlowave {
namespace {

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

std::string temporaryBeside(const std::string& destination)
{
    std::string path = destination + ".XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        return {};
    ::close(fd);
    return path;
}

}

Status AssetDownloader::writeDataAtomically(const std::string& bytes, const std::string& destination)
{
    return writeAtomically([&bytes](std::ostream& out) { return bool(out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))); },
                           destination);
}

Status AssetDownloader::writeAtomically(const std::function<bool(std::ostream&)>& write, const std::string& destination)
{
    const std::string temporary = temporaryBeside(destination);
    if (temporary.empty())
        return Error{Error::Kind::fileSystem, "Could not create a temporary file beside " + destination, 0, destination};
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!write(out) || !out.flush()) {
            fs::remove(temporary);
            return Error{Error::Kind::fileSystem, "Could not write " + destination, 0, destination};
        }
    }
    std::error_code error;
    fs::rename(temporary, destination, error);
    if (error) {
        fs::remove(temporary);
        return Error{Error::Kind::fileSystem, "Could not write " + destination + ": " + error.message(), 0, destination};
    }
    return std::nullopt;
}

Status AssetDownloader::moveReplacingExisting(const std::string& temporary, const std::string& destination)
{
    std::error_code error;
    if (fs::exists(destination, error) && !fs::remove(destination, error))
        return Error{Error::Kind::fileSystem, "Could not remove " + destination + ": " + error.message(), 0, destination};
    fs::rename(temporary, destination, error);
    if (error)
        return Error{Error::Kind::fileSystem, "Could not move into " + destination + ": " + error.message(), 0, destination};
    return std::nullopt;
}

Result<std::string> AssetDownloader::ensureAsset(const Descriptor& descriptor, const HttpSession& session,
                                                 const AppLogger& logger)
{
    std::error_code error;
    if (descriptor.skipIfExists && fs::exists(descriptor.destinationPath, error))
        return descriptor.destinationPath;
    fs::create_directories(fs::path(descriptor.destinationPath).parent_path(), error);
    if (error)
        return Error{Error::Kind::fileSystem, "Could not create the folder of " + descriptor.destinationPath + ": " +
                                                  error.message(), 0, descriptor.destinationPath};
    logger.info("Downloading " + descriptor.description + "…");
    if (!isHttp(descriptor.remoteURL))
        return invalidResponse(descriptor.description, -1);
    Status stored;
    if (descriptor.transferMode == TransferMode::data) {
        auto response = session.get(descriptor.remoteURL, {}, timeoutSeconds);
        if (!response)
            return response.error();
        if (response->statusCode < 200 || response->statusCode > 299)
            return invalidResponse(descriptor.description, response->statusCode);
        stored = writeDataAtomically(response->body, descriptor.destinationPath);
    } else {
        const std::string temporary = temporaryBeside(descriptor.destinationPath);
        if (temporary.empty())
            return Error{Error::Kind::fileSystem, "Could not create a temporary file beside " + descriptor.destinationPath};
        auto response = session.download(descriptor.remoteURL, temporary, timeoutSeconds);
        if (!response || response->statusCode < 200 || response->statusCode > 299) {
            fs::remove(temporary, error);
            if (!response)
                return response.error();
            return invalidResponse(descriptor.description, response->statusCode);
        }
        stored = moveReplacingExisting(temporary, descriptor.destinationPath);
        if (stored)
            fs::remove(temporary, error);
    }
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
    return std::move(response->body);
}

}
