#include "HubTransfer.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>

namespace sottovox {

namespace {

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// Where a body goes, and how much of it may come.
struct Sink {
    std::string* text = nullptr;
    std::ofstream* file = nullptr;
    std::int64_t received = 0;
    std::int64_t maximumBytes = 0;
    bool overflowed = false;
    bool writeFailed = false;
    const HubTransfer::ByteProgress* progress = nullptr;
};

size_t receive(char* data, size_t size, size_t count, void* target)
{
    auto* sink = static_cast<Sink*>(target);
    const size_t bytes = size * count;
    if (sink->received + static_cast<std::int64_t>(bytes) > sink->maximumBytes) {
        sink->overflowed = true;
        return 0;
    }
    if (sink->text) {
        sink->text->append(data, bytes);
    } else if (!sink->file->write(data, static_cast<std::streamsize>(bytes))) {
        sink->writeFailed = true;
        return 0;
    }
    sink->received += static_cast<std::int64_t>(bytes);
    if (sink->progress && *sink->progress)
        (*sink->progress)(sink->received);
    return bytes;
}

Result<long, HubError> perform(const HubTransfer::Request& request, Sink& sink)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl)
        return HubError{HubError::Kind::network, "Could not start a transfer from the model hub"};
    char errorText[CURL_ERROR_SIZE] = {};
    const bool https = request.url.rfind("https://", 0) == 0;
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
    // A stalled transfer fails after a minute without data, never because it is large.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    if (request.bearerToken) {
        // libcurl keeps credentials to the first host: a redirect elsewhere does not carry them.
        curl_easy_setopt(handle, CURLOPT_HTTPAUTH, long(CURLAUTH_BEARER));
        curl_easy_setopt(handle, CURLOPT_XOAUTH2_BEARER, request.bearerToken->c_str());
    }
    const CURLcode code = curl_easy_perform(handle);
    if (sink.overflowed)
        return HubError{HubError::Kind::integrity,
                        "The model hub sent more than the " + std::to_string(sink.maximumBytes) + " bytes expected from " + request.url};
    if (sink.writeFailed)
        return HubError{HubError::Kind::fileSystem, "Could not write the download from " + request.url};
    if (code != CURLE_OK)
        return HubError{HubError::Kind::network, "The request to " + request.url + " failed: "
                                                     + (errorText[0] ? std::string(errorText) : curl_easy_strerror(code))};
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        return HubError{HubError::Kind::httpStatus,
                        "The model hub answered " + std::to_string(status) + " for " + request.url};
    return status;
}

} // namespace

Result<std::string, HubError> HubTransfer::fetchText(const Request& request, std::int64_t maximumBytes)
{
    std::string body;
    Sink sink;
    sink.text = &body;
    sink.maximumBytes = maximumBytes;
    auto status = perform(request, sink);
    if (!status)
        return status.error();
    return body;
}

Result<std::int64_t, HubError> HubTransfer::fetchFile(const Request& request, const std::string& path,
                                                      std::int64_t maximumBytes, const ByteProgress& progress)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        return HubError{HubError::Kind::fileSystem, "Could not create " + path};
    Sink sink;
    sink.file = &file;
    sink.maximumBytes = maximumBytes;
    sink.progress = &progress;
    auto status = perform(request, sink);
    file.close();
    if (!status)
        return status.error();
    if (!file)
        return HubError{HubError::Kind::fileSystem, "Could not write " + path};
    return sink.received;
}

std::string HubTransfer::escapePath(const std::string& path)
{
    std::string escaped;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            escaped += static_cast<char>(c);
        } else {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", c);
            escaped += code;
        }
    }
    return escaped;
}

} // namespace sottovox
