#pragma once

#include "HttpResponse.h"
#include "ProxyConfiguration.h"
#include "Result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace marlowave {

// What of a file a transfer continues, and how large the whole file may grow.
struct HttpFileRange {
    // Bytes the file already holds: the rest is asked for with a Range request.
    std::int64_t offset = 0;
    // The whole file's size as the caller knows it; the transfer fails as soon as it passes it.
    std::optional<std::int64_t> maxBytes;
    // The version the held bytes came from: sent as If-Range, and a 206 answer naming another version
    // does not continue the file. A transfer sets it to the version of the answer it stores, even when
    // it breaks off.
    std::optional<std::string> validator;
};

// HTTP over libcurl with fixed proxies. A timeout is an idle timeout: a transfer fails only when no
// data moves for that long, never because it is large. No body may grow without bound: in-memory
// bodies stop at a cap, file bodies at the size the caller knows or the server announced.
class HttpSession {
public:
    // received counts the whole file, including bytes a resumed transfer already had; total is -1 when unknown.
    using Progress = std::function<void(std::int64_t received, std::int64_t total)>;

    // A listing or a small resource is text; a body this large is not one.
    static constexpr std::int64_t maxBodyBytes = std::int64_t(64) << 20;
    // What a failed answer's body may hold before the transfer is dropped.
    static constexpr std::int64_t maxErrorBodyBytes = std::int64_t(1) << 20;

    using FileRange = HttpFileRange;

    explicit HttpSession(std::optional<ProxyConfiguration> proxies);

    // The package's one session, made on first use with the proxies the environment names then.
    static const HttpSession& shared();

    Result<HttpResponse> get(const std::string& url, const std::vector<std::string>& headers, double timeoutSeconds,
                             std::int64_t maxBytes = maxBodyBytes) const;
    // Streams a 2xx body into the file at `path`: after the first `range.offset` bytes when the server
    // answers 206 for exactly that range of the same version, over the whole file on any other 2xx (a
    // server that ignores the range, or sends a changed file whole). A 206 for anything else is marked
    // resumeMismatch and stored nowhere. Any other answer leaves the file as it was; the caller decides
    // on the status. A header holding a line break or NUL is refused, never sent.
    Result<HttpResponse> download(const std::string& url, const std::string& path, double timeoutSeconds,
                                  const Progress& progress = {}, const std::vector<std::string>& headers = {},
                                  FileRange* range = nullptr) const;

    const std::optional<ProxyConfiguration>& proxies() const { return m_proxies; }

    // An answer outside the expected statuses as a sentence ("The model hub answered 404 for model.bin");
    // the address goes to the log only.
    static Error statusError(const HttpResponse& response, const std::string& url, const std::string& what,
                             const std::string& server = "The model hub");
    // The last part of an address's path: the file it asks for.
    static std::string fileName(const std::string& url);

private:
    std::optional<ProxyConfiguration> m_proxies;
};

}
