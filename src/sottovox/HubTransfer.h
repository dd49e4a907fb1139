#pragma once

#include "HubError.h"
#include "Result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace sottovox {

// One GET against the model hub over libcurl. Redirects are followed, but never from https down to
// http, and the bearer token goes only to the host first asked. Bodies larger than the caller allows
// are cut off as failures, so a hub cannot fill memory or disk beyond what its listing promised.
struct HubTransfer {
    struct Request {
        std::string url;
        std::optional<std::string> bearerToken;
    };
    using ByteProgress = std::function<void(std::int64_t received)>;

    static Result<std::string, HubError> fetchText(const Request& request, std::int64_t maximumBytes);
    // Writes the body to a new file at path; the caller removes it on failure. Returns the bytes written.
    static Result<std::int64_t, HubError> fetchFile(const Request& request, const std::string& path,
                                                    std::int64_t maximumBytes, const ByteProgress& progress);
    // "%"-escapes everything but unreserved characters and "/".
    static std::string escapePath(const std::string& path);
};

} // namespace sottovox
