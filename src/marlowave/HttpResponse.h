#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace marlowave {

// The parts of an HTTP answer the download code decides on.
struct HttpResponse {
    long statusCode = 0;
    // Lower-case media type without parameters; nothing when the answer names none.
    std::optional<std::string> mimeType;
    // The body for in-memory requests; empty for transfers to a file.
    std::string body;
    std::int64_t bodyBytes = 0;
    // The whole file's size as the answer announced it (Content-Length, or the total of Content-Range).
    std::optional<std::int64_t> totalBytes;
    // A 206 answer that does not continue the file asked for (another range, or another version of the
    // file): nothing of its body was kept, and the file must start afresh.
    bool resumeMismatch = false;
};

}
