#include "ListedDigest.h"

#include "DownloadUtils.h"
#include "ModelRegistry.h"
#include "RepoFile.h"
#include "Sha256.h"

namespace marlowave::ListedDigest {
namespace {

bool isDigest(const std::string& text)
{
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}

std::optional<std::string> find(const std::string& repository, const std::string& revision, const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : "/" + path.substr(0, slash);
    const Result<std::string> url = ModelRegistry::apiModels(repository, "tree/" + revision + folder);
    const Result<DownloadUtils::Request> request = url ? DownloadUtils::makeRequest(url.value()) : Result<DownloadUtils::Request>(url.error());
    Result<HttpResponse> response = request ? DownloadUtils::sharedSession().get(url.value(), request->headers,
                                                                                 DownloadUtils::listingTimeoutSeconds)
                                            : Result<HttpResponse>(request.error());
    if (response && response->statusCode != 200)
        response = Error{Error::Kind::badServerResponse, "HTTP " + std::to_string(response->statusCode)};
    const Result<std::vector<RepoFile>> entries = response ? RepoFile::decodeList(response->body)
                                                           : Result<std::vector<RepoFile>>(response.error());
    if (!entries) {
        DownloadUtils::logger().warning("No listed digest for " + path + " of " + repository + ": " + entries.error().message);
        return std::nullopt;
    }
    for (const RepoFile& entry : entries.value())
        if (entry.path == path && entry.lfs && entry.lfs->sha256 && isDigest(*entry.lfs->sha256))
            return entry.lfs->sha256;
    return std::nullopt;
}

Status check(const std::string& repository, const std::string& revision, const std::string& path, const std::string& file)
{
    const std::optional<std::string> listed = find(repository, revision, path);
    if (!listed)
        return std::nullopt;
    const Result<std::string> digest = sha256OfFile(file);
    if (!digest)
        return digest.error();
    if (digest.value() == *listed)
        return std::nullopt;
    return Error{Error::Kind::integrity, "Checksum mismatch for " + path + ": got " + digest.value() + ", expected " + *listed +
                                             " (the hub's listing at " + revision + ")"};
}

}
