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

    // How transfers ride out a bad line: a 408, 429 or 5xx answer and a dropped or stalled connection
    // are retried after waits that double each time; a file resumes from the bytes it holds.
    struct RetryPolicy {
        int attempts = 4;
        double firstRetryDelaySeconds = 1.0;
        // A transfer that receives nothing for this long is dropped (and retried).
        double idleTimeoutSeconds = 30.0;
        std::function<void(double seconds)> sleep; // empty: the thread sleeps
    };
    static RetryPolicy retryPolicy();
    static void setRetryPolicy(RetryPolicy policy);

    static Result<std::string, HubError> fetchText(const Request& request, std::int64_t maximumBytes);
    // Writes the body to a new file at path, resuming with a Range request after a broken attempt and
    // starting once afresh when the server says the file changed (412, 416); the caller removes the
    // file on failure. Returns the file's size.
    static Result<std::int64_t, HubError> fetchFile(const Request& request, const std::string& path,
                                                    std::int64_t maximumBytes, const ByteProgress& progress);
    // "%"-escapes everything but unreserved characters and "/".
    static std::string escapePath(const std::string& path);
};

} // namespace sottovox
