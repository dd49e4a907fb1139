/*
 * Gets a file's expected digest from the hub's listing and holds a local file against it. fetch
 * asks for the listing of the folder around the path and lets the runtime pick the digest, verify
 * applies that digest to a file, and check runs the two in turn. Errors from the runtime pass
 * through refusal to become the package's own.
 */
#include "ListedDigest.h"

#include "DownloadUtils.h"
#include "ModelRegistry.h"

namespace marlowave::ListedDigest {
namespace {

Result<std::vector<mlrt::HubTreeEntry>> listing(const std::string& repository, const std::string& revision,
                                                const std::string& path)
{
    // Only the file's own folder is listed: "a/b/c.bin" asks for "tree/<revision>/a/b", and a path
    // without a slash asks for the top of the tree.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : "/" + path.substr(0, slash);
    const Result<std::string> url = ModelRegistry::apiModels(repository, "tree/" + revision + folder);
    if (!url)
        return url.error();
    const Result<DownloadUtils::Request> request = DownloadUtils::makeRequest(url.value());
    if (!request)
        return request.error();
    const Result<HttpResponse> response =
        DownloadUtils::sharedSession().get(url.value(), request->headers, DownloadUtils::listingTimeoutSeconds);
    if (!response)
        return response.error();
    // The status travels inside the error, and fetch copies it into the one it returns.
    if (response->statusCode != 200)
        return Error{Error::Kind::badServerResponse, "it answered HTTP " + std::to_string(response->statusCode),
                     static_cast<int>(response->statusCode)};
    const mlrt::Result<std::vector<mlrt::HubTreeEntry>> entries = mlrt::HubTreeEntry::decodeList(response->body);
    if (!entries)
        return refusal(entries.error());
    return entries.value();
}

}

Result<mlrt::HubDigest> fetch(const std::string& repository, const std::string& revision, const std::string& path)
{
    const Result<std::vector<mlrt::HubTreeEntry>> entries = listing(repository, revision, path);
    // A failed listing is handed over as ioFailed so that the runtime words the message for that
    // case too.
    const mlrt::Result<mlrt::HubDigest> digest = mlrt::HubDigest::listed(
        entries ? mlrt::Result<std::vector<mlrt::HubTreeEntry>>(entries.value())
                : mlrt::Error{mlrt::Error::Code::ioFailed, entries.error().message},
        path, "the hub's listing of " + repository + " at " + revision);
    if (digest)
        return digest.value();
    // The runtime only saw ioFailed, so the kind and status of the listing's own error are put
    // back here around its message.
    if (!entries)
        return Error{entries.error().kind, digest.error().message, entries.error().statusCode};
    return refusal(digest.error());
}

Status verify(const mlrt::HubDigest& digest, const std::string& file, const std::string& name)
{
    // The two Status types read in opposite ways: the runtime's tests true on success, while the
    // package's is empty on success and holds the error otherwise.
    if (const mlrt::Status verified = digest.verify(file, name); !verified)
        return refusal(verified.error());
    return std::nullopt;
}

Status check(const std::string& repository, const std::string& revision, const std::string& path, const std::string& file)
{
    const Result<mlrt::HubDigest> digest = fetch(repository, revision, path);
    if (!digest)
        return digest.error();
    return verify(digest.value(), file, path);
}

Error refusal(const mlrt::Error& error)
{
    // Codes without a case of their own, ioFailed among them, become fileSystem errors.
    switch (error.code) {
    case mlrt::Error::Code::digestMismatch:
        return Error{Error::Kind::integrity, error.message};
    case mlrt::Error::Code::invalidListing:
    case mlrt::Error::Code::noDigest:
        return Error{Error::Kind::decoding, error.message};
    default:
        return Error{Error::Kind::fileSystem, error.message};
    }
}

}
