#include "ListedDigest.h"

#include "DownloadUtils.h"
#include "FileDigest.h"
#include "ModelRegistry.h"

namespace marlowave::ListedDigest {
namespace {

bool isHex(const std::string& text, std::size_t length)
{
    return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

Result<std::vector<RepoFile>> listing(const std::string& repository, const std::string& revision, const std::string& path)
{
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
    if (response->statusCode != 200)
        return Error{Error::Kind::badServerResponse, "it answered HTTP " + std::to_string(response->statusCode),
                     static_cast<int>(response->statusCode)};
    return RepoFile::decodeList(response->body);
}

}

std::optional<Digest> of(const RepoFile& entry)
{
    if (entry.lfs)
        return entry.lfs->sha256 && isHex(*entry.lfs->sha256, 64) ? std::optional(Digest{Digest::Kind::sha256, *entry.lfs->sha256})
                                                                  : std::nullopt;
    return entry.oid && isHex(*entry.oid, 40) ? std::optional(Digest{Digest::Kind::gitBlob, *entry.oid}) : std::nullopt;
}

Status verify(const Digest& digest, const std::string& path, const std::string& file, const std::string& source)
{
    const bool sha256 = digest.kind == Digest::Kind::sha256;
    const Result<std::string> actual = sha256 ? sha256OfFile(file) : gitBlobHashOfFile(file);
    if (!actual)
        return actual.error();
    if (actual.value() == digest.hex)
        return std::nullopt;
    return Error{Error::Kind::integrity, std::string(sha256 ? "Checksum" : "Git blob hash") + " mismatch for " + path + ": got " +
                                             actual.value() + ", expected " + digest.hex + " (" + source + ")"};
}

Status check(const std::string& repository, const std::string& revision, const std::string& path, const std::string& file)
{
    const std::string source = "the hub's listing of " + repository + " at " + revision;
    const Result<std::vector<RepoFile>> entries = listing(repository, revision, path);
    if (!entries)
        return Error{entries.error().kind, "Could not check " + path + ": " + source + " could not be read (" +
                                               entries.error().message + "); try again", entries.error().statusCode};
    for (const RepoFile& entry : entries.value()) {
        if (entry.path != path)
            continue;
        if (const std::optional<Digest> digest = of(entry))
            return verify(*digest, path, file, source);
        break;
    }
    return Error{Error::Kind::decoding, "Could not check " + path + ": " + source + " gives no digest for it"};
}

}
