#include "HttpSession.h"

#include "ModelRegistry.h"
#include "UrlParts.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace marlowave {
namespace {

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct FileSink {
    int fd = -1;
    int writeErrno = 0;
    const HttpSession::Progress* progress = nullptr;
};

size_t appendToString(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

size_t appendToFile(char* data, size_t size, size_t count, void* target)
{
    auto* sink = static_cast<FileSink*>(target);
    size_t left = size * count;
    while (left > 0) {
        ssize_t written = ::write(sink->fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            sink->writeErrno = errno;
            return 0;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    return size * count;
}

int reportProgress(void* target, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t)
{
    const auto* sink = static_cast<FileSink*>(target);
    (*sink->progress)(received, total);
    return 0;
}

void initialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> mediaType(CURL* curl)
{
    char* type = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) != CURLE_OK || !type)
        return std::nullopt;
    std::string text(type);
    text = text.substr(0, text.find(';'));
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Proxies only from our own configuration: an empty proxy also stops libcurl reading the environment.
void applyProxy(CURL* curl, const std::string& scheme, const std::optional<ProxyConfiguration>& proxies)
{
    std::optional<ProxyEndpoint> endpoint;
    if (proxies)
        endpoint = scheme == "https" ? proxies->https : proxies->http;
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
    if (!endpoint) {
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        return;
    }
    curl_easy_setopt(curl, CURLOPT_PROXY, endpoint->host.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYPORT, long(endpoint->port));
    curl_easy_setopt(curl, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
}

struct Transfer {
    std::unique_ptr<CURL, EasyDeleter> curl;
    std::unique_ptr<curl_slist, ListDeleter> headers;
    char errorText[CURL_ERROR_SIZE] = {};
};

Result<std::unique_ptr<Transfer>> prepare(const std::string& url, const std::vector<std::string>& headers,
                                          double timeoutSeconds, const std::optional<ProxyConfiguration>& proxies)
{
    initialiseCurl();
    auto parts = UrlParts::parse(url);
    if (!parts || (parts->scheme != "https" && parts->scheme != "http"))
        return Error{Error::Kind::invalidURL, "Invalid URL construction: " + url};
    auto transfer = std::make_unique<Transfer>();
    transfer->curl.reset(curl_easy_init());
    if (!transfer->curl)
        return Error{Error::Kind::transport, "Could not start an HTTP transfer"};
    CURL* curl = transfer->curl.get();
    for (const std::string& header : headers)
        transfer->headers.reset(curl_slist_append(transfer->headers.release(), header.c_str()));
    const long idle = std::max(1L, static_cast<long>(std::ceil(timeoutSeconds)));
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, transfer->headers.get());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer->errorText);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect never takes an https download down to plain http.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, parts->scheme == "https" ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, idle);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, idle);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024L);
    applyProxy(curl, parts->scheme, proxies);
    return transfer;
}

Result<HttpResponse> finish(Transfer& transfer, CURLcode code, const std::string& url)
{
    CURL* curl = transfer.curl.get();
    if (code != CURLE_OK) {
        std::string detail = transfer.errorText[0] ? transfer.errorText : curl_easy_strerror(code);
        return Error{Error::Kind::transport, "The request to " + url + " failed: " + detail};
    }
    HttpResponse response;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.statusCode);
    if (response.statusCode == 0)
        return Error{Error::Kind::invalidResponse, "Received an invalid response from " + url};
    response.mimeType = mediaType(curl);
    return response;
}

}

HttpSession::HttpSession(std::optional<ProxyConfiguration> proxies) : m_proxies(std::move(proxies))
{
}

const HttpSession& HttpSession::shared()
{
    static const HttpSession session(ModelRegistry::proxyConfiguration());
    return session;
}

Result<HttpResponse> HttpSession::get(const std::string& url, const std::vector<std::string>& headers,
                                      double timeoutSeconds) const
{
    auto transfer = prepare(url, headers, timeoutSeconds, m_proxies);
    if (!transfer)
        return transfer.error();
    std::string body;
    CURL* curl = transfer.value()->curl.get();
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendToString);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    auto response = finish(*transfer.value(), curl_easy_perform(curl), url);
    if (response) {
        response->bodyBytes = static_cast<std::int64_t>(body.size());
        response->body = std::move(body);
    }
    return response;
}

Result<HttpResponse> HttpSession::download(const std::string& url, const std::string& path, double timeoutSeconds,
                                           const Progress& progress, const std::vector<std::string>& headers) const
{
    auto transfer = prepare(url, headers, timeoutSeconds, m_proxies);
    if (!transfer)
        return transfer.error();
    FileSink sink;
    // No O_TRUNC on an empty file: ext4 then flushes the whole file on close, which costs seconds on
    // large downloads. Only a file with old content is truncated.
    sink.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    struct stat status {};
    if (sink.fd >= 0 && fstat(sink.fd, &status) == 0 && status.st_size > 0 && ftruncate(sink.fd, 0) != 0) {
        ::close(sink.fd);
        sink.fd = -1;
    }
    if (sink.fd < 0)
        return Error{Error::Kind::fileSystem, "Could not create " + path + ": " + std::strerror(errno), 0, path};
    CURL* curl = transfer.value()->curl.get();
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    if (progress) {
        sink.progress = &progress;
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, reportProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
    const CURLcode code = curl_easy_perform(curl);
    const int closed = ::close(sink.fd);
    if (sink.writeErrno != 0 || closed != 0) {
        const int failure = sink.writeErrno != 0 ? sink.writeErrno : errno;
        return Error{Error::Kind::fileSystem, "Could not write " + path + ": " + std::strerror(failure), 0, path};
    }
    auto response = finish(*transfer.value(), code, url);
    if (response) {
        curl_off_t bytes = 0;
        curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &bytes);
        response->bodyBytes = bytes;
    }
    return response;
}

}
