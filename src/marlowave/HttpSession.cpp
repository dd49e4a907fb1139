/*
 * Runs HTTP requests through libcurl, either into memory or into a file that can be resumed. Both
 * get and download build a Transfer with prepare, attach a sink for the body, run it to its end on
 * the calling thread and let finish turn curl's result into a response or an Error. The callbacks
 * cannot return an Error, so they set flags in their sink and stop the transfer; the caller must
 * read those flags before finish, which would see only a general write failure. HTTP error
 * statuses come back as responses, for the caller to judge.
 */
#include "HttpSession.h"

#include "AppLogger.h"
#include "FormattedNumber.h"
#include "ModelRegistry.h"
#include "UrlParts.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

namespace marlowave {
namespace {

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct TextSink {
    std::string body;
    std::int64_t maxBytes = 0;
    bool overflowed = false;
};

// Returning fewer bytes than were offered makes curl stop the transfer. The chunk that would pass
// the limit is refused whole: with maxBytes 10 and 8 bytes held, a chunk of 2 fits and one of 3
// sets overflowed.
size_t appendToString(char* data, size_t size, size_t count, void* target)
{
    auto* sink = static_cast<TextSink*>(target);
    const size_t bytes = size * count;
    if (static_cast<std::int64_t>(sink->body.size() + bytes) > sink->maxBytes) {
        sink->overflowed = true;
        return 0;
    }
    sink->body.append(data, bytes);
    return bytes;
}

// "Content-Range: bytes first-last/total".
struct ContentRange {
    std::int64_t first = 0;
    std::optional<std::int64_t> total;
};

// A file body: where it starts in the file is known only once the status is, on its first bytes.
struct FileSink {
    CURL* curl = nullptr;
    int fd = -1;
    int writeErrno = 0;
    const HttpSession::Progress* progress = nullptr;
    HttpSession::FileRange range;
    std::optional<ContentRange> contentRange; // from the last answer
    std::optional<std::string> validator;     // from the last answer
    // Set once startBody has run, so the decisions on position and limit are made once per
    // transfer.
    bool started = false;
    bool mismatched = false;
    // True for a 2xx answer; the body of another status is read but never written.
    bool storing = false;
    bool overflowed = false;
    bool unsized = false;
    // Offset in the file of the next byte, counting what earlier attempts left there.
    std::int64_t position = 0;
    // The position the body may not pass; -1 until a size is known.
    std::int64_t limit = -1;
    std::optional<std::int64_t> total;
    std::int64_t discarded = 0;
};

// The value of the header `name` (lower-case, with its colon) in line, trimmed; nothing for another header.
std::optional<std::string_view> headerValue(std::string_view line, std::string_view name)
{
    if (line.size() < name.size())
        return std::nullopt;
    // Header names are case-insensitive, so the line is lowered before comparing; a name passed in
    // with capitals would never match.
    for (size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i])
            return std::nullopt;
    std::string_view value = line.substr(name.size());
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front())))
        value.remove_prefix(1);
    // This also takes off the CR and LF that end the line. The result is a view into curl's
    // buffer, so a caller that keeps it must copy it.
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
        value.remove_suffix(1);
    return value;
}

// The whole text must be a number: "", "12a", "-1" and a value too large for 64 bits all give
// nothing.
std::optional<std::int64_t> number(std::string_view text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < 0)
        return std::nullopt;
    return value;
}

// "bytes first-last/total", the total possibly "*"; nothing when it is not that.
std::optional<ContentRange> parseContentRange(std::string_view value)
{
    const std::string_view unit = "bytes ";
    const size_t dash = value.find('-');
    const size_t slash = value.find('/');
    // The unit holds no dash, so once the prefix has matched, the dash lies behind it and the
    // subtraction below cannot wrap.
    if (value.substr(0, unit.size()) != unit || dash == std::string_view::npos || slash == std::string_view::npos || dash > slash)
        return std::nullopt;
    // For "bytes 100-199/1000" the dash is at 9 and the slash at 13, which gives first 100 and
    // total 1000. The last byte is not read, and a total of "*" becomes nothing through number.
    const std::optional<std::int64_t> first = number(value.substr(unit.size(), dash - unit.size()));
    if (!first)
        return std::nullopt;
    return ContentRange{*first, number(value.substr(slash + 1))};
}

// Every answer of a redirect chain passes its headers here; only the last one's count.
size_t readHeader(char* data, size_t size, size_t count, void* target)
{
    auto* sink = static_cast<FileSink*>(target);
    const std::string_view line(data, size * count);
    // A status line opens a new answer, so what a redirect said about its own body is dropped
    // here.
    if (line.rfind("HTTP/", 0) == 0) {
        sink->contentRange.reset();
        sink->validator.reset();
    } else if (auto range = headerValue(line, "content-range:")) {
        sink->contentRange = parseContentRange(*range);
    } else if (auto tag = headerValue(line, "etag:")) {
        sink->validator = std::string(*tag);
    } else if (auto date = headerValue(line, "last-modified:"); date && !sink->validator) {
        // The date serves only when there is no ETag. An ETag overwrites the validator whenever it
        // comes, so the order of the two headers does not matter.
        sink->validator = std::string(*date);
    }
    // Anything but the full count would make curl abort the transfer.
    return size * count;
}

// Whether a 206 answer continues the file the way it was asked to.
bool continuesFile(const FileSink& sink)
{
    // A resume from byte 600 needs an answer that starts at 600; another start would leave a gap
    // or write bytes in the wrong place. A missing or malformed Content-Range fails as well.
    if (!sink.contentRange || sink.contentRange->first != sink.range.offset)
        return false;
    // Versions are compared only when both sides have a validator; without one, the matching
    // offset is enough.
    return !sink.range.validator || !sink.validator || *sink.validator == *sink.range.validator;
}

// Decides from the status and headers where the body goes and how long the file may become. It
// returns false to stop the transfer, with the cause left in mismatched, unsized or writeErrno.
bool startBody(FileSink& sink)
{
    sink.started = true;
    long status = 0;
    curl_easy_getinfo(sink.curl, CURLINFO_RESPONSE_CODE, &status);
    sink.storing = status >= 200 && status <= 299;
    if (!sink.storing)
        return true;
    curl_off_t length = -1;
    curl_easy_getinfo(sink.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // Checked before the file is touched, so a mismatched answer changes nothing on disk.
    if (status == 206 && !continuesFile(sink)) {
        sink.mismatched = true;
        return false;
    }
    // A 200 answer to a range request carries the whole file, so writing goes back to byte 0.
    sink.position = status == 206 ? sink.range.offset : 0;
    // The Content-Length of a 206 covers only the part sent: from offset 600 with length 400 the
    // total is 1000.
    if (status == 206)
        sink.total = sink.contentRange->total ? sink.contentRange->total
                     : length >= 0            ? std::optional<std::int64_t>(sink.position + length)
                                              : std::nullopt;
    else if (length >= 0)
        sink.total = length;
    if (sink.range.maxBytes)
        sink.limit = *sink.range.maxBytes;
    // The smaller bound counts: with 1000 bytes allowed and 1200 announced, the limit is 1000 and
    // the chunk that passes it fails the download.
    if (sink.total && (sink.limit < 0 || *sink.total < sink.limit))
        sink.limit = *sink.total;
    // Without a size from either side, nothing would bound the file.
    if (sink.limit < 0) {
        sink.unsized = true;
        return false;
    }
    // The file was opened without truncation and the new descriptor stands at 0. Cutting at
    // position removes leftovers behind it, and the seek puts the first write there.
    if (ftruncate(sink.fd, sink.position) != 0 || lseek(sink.fd, sink.position, SEEK_SET) < 0) {
        sink.writeErrno = errno;
        return false;
    }
    return true;
}

size_t appendToFile(char* data, size_t size, size_t count, void* target)
{
    auto* sink = static_cast<FileSink*>(target);
    const size_t bytes = size * count;
    if (!sink->started && !startBody(*sink))
        return 0;
    if (!sink->storing) {
        sink->discarded += static_cast<std::int64_t>(bytes);
        // Reading a short error body to its end lets curl finish normally, so the status reaches
        // the caller; past the cap the transfer is stopped.
        return sink->discarded > HttpSession::maxErrorBodyBytes ? 0 : bytes;
    }
    if (sink->limit >= 0 && sink->position + static_cast<std::int64_t>(bytes) > sink->limit) {
        sink->overflowed = true;
        return 0;
    }
    size_t left = bytes;
    // write may take fewer bytes than asked, so the rest is offered again until the chunk is gone.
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
    // Moved on only after the whole chunk is written, so the progress handler never hears of bytes
    // that are not in the file.
    sink->position += static_cast<std::int64_t>(bytes);
    if (sink->progress && *sink->progress)
        (*sink->progress)(sink->position, sink->total.value_or(-1));
    return bytes;
}

Error overflow(const std::string& url, std::int64_t limit)
{
    return Error{Error::Kind::integrity, url + " sent more than the " + std::to_string(limit) + " bytes expected"};
}

void initialiseCurl()
{
    // curl's global setup must not run twice at once, and sessions may start on several threads.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> mediaType(CURL* curl)
{
    char* type = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) != CURLE_OK || !type)
        return std::nullopt;
    std::string text(type);
    // "Text/HTML; charset=utf-8" becomes "text/html". Without a semicolon find gives npos and the
    // whole text stays.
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
    // The scheme of the URL asked for picks the proxy, and redirects keep it.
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

// libcurl's own low-speed check averages over several seconds, so a stall after a burst would last
// that much longer; this ends a transfer once no byte has come for the idle time itself.
struct IdleWatch {
    std::chrono::steady_clock::duration limit{};
    // The clock starts when the Transfer is made, so time spent connecting counts as idle too.
    std::chrono::steady_clock::time_point lastData = std::chrono::steady_clock::now();
    curl_off_t seen = 0;
    bool fired = false;
};

int watchIdle(void* target, curl_off_t, curl_off_t received, curl_off_t, curl_off_t)
{
    auto* watch = static_cast<IdleWatch*>(target);
    const auto now = std::chrono::steady_clock::now();
    // A change in either direction counts as data, since the count can start over with the next
    // answer of a redirect chain.
    if (received != watch->seen) {
        watch->seen = received;
        watch->lastData = now;
        return 0;
    }
    // A non-zero return makes curl stop with CURLE_ABORTED_BY_CALLBACK; fired lets finish tell
    // this stop from other failures.
    watch->fired = now - watch->lastData >= watch->limit;
    return watch->fired ? 1 : 0;
}

// Owns what one request needs until it is over. curl keeps raw pointers to errorText, idle and the
// header list, so a Transfer lives on the heap and must not be moved or freed before the request
// ends.
struct Transfer {
    std::unique_ptr<CURL, EasyDeleter> curl;
    std::unique_ptr<curl_slist, ListDeleter> headers;
    char errorText[CURL_ERROR_SIZE] = {};
    IdleWatch idle;
    double idleSeconds = 0;
};

// A line break would end the header and start another one of the peer's choosing; a NUL would cut it.
Status checkHeaders(const std::vector<std::string>& headers)
{
    for (const std::string& header : headers) {
        // The explicit length 3 keeps the NUL in the search set; a plain literal would end before
        // it. The message names the header but leaves out its value, which may be a token.
        if (header.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return Error{Error::Kind::invalidInput, "Refusing to send the " + header.substr(0, header.find(':')) +
                                                        " header: it holds a line break or NUL"};
    }
    return std::nullopt;
}

// Checks the URL and headers, then sets the options get and download share. The caller adds its
// own write callback before performing the transfer.
Result<std::unique_ptr<Transfer>> prepare(const std::string& url, const std::vector<std::string>& headers,
                                          double timeoutSeconds, const std::optional<ProxyConfiguration>& proxies)
{
    initialiseCurl();
    auto parts = UrlParts::parse(url);
    if (!parts || (parts->scheme != "https" && parts->scheme != "http"))
        return Error{Error::Kind::invalidURL, "Invalid URL construction: " + url};
    if (Status refused = checkHeaders(headers))
        return *refused;
    auto transfer = std::make_unique<Transfer>();
    transfer->curl.reset(curl_easy_init());
    if (!transfer->curl)
        return Error{Error::Kind::transport, "Could not start an HTTP transfer"};
    CURL* curl = transfer->curl.get();
    for (const std::string& header : headers)
        transfer->headers.reset(curl_slist_append(transfer->headers.release(), header.c_str()));
    // The connect timeout takes whole seconds here, rounded up and at least 1: 0.25 becomes 1 and
    // 2.5 becomes 3. The idle watch below keeps the exact fraction.
    const long idle = std::max(1L, static_cast<long>(std::ceil(timeoutSeconds)));
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, transfer->headers.get());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer->errorText);
    // Without this, curl may use signals for timeouts, which does not work in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect never takes an https download down to plain http.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, parts->scheme == "https" ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, idle);
    transfer->idleSeconds = timeoutSeconds;
    transfer->idle.limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(timeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, watchIdle);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer->idle);
    // curl calls watchIdle only when its progress reports are switched on, which they are not by
    // default.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024L);
    // The certificates OpenSSL programs trust when SSL_CERT_FILE names them, in place of the system's.
    if (const char* certificates = std::getenv("SSL_CERT_FILE"); certificates && *certificates)
        curl_easy_setopt(curl, CURLOPT_CAINFO, certificates);
    applyProxy(curl, parts->scheme, proxies);
    return transfer;
}

// The system's words for a refused or unreachable connection, else curl's short ones, in lower case.
std::string plainReason(CURL* curl, CURLcode code)
{
    long osErrno = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
    // The system's error number is used for a failed connection alone; after another failure it
    // may be 0 or have nothing to do with the cause.
    std::string reason = code == CURLE_COULDNT_CONNECT && osErrno != 0 ? std::strerror(static_cast<int>(osErrno))
                                                                       : curl_easy_strerror(code);
    if (!reason.empty())
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return reason;
}

const AppLogger& logger()
{
    static const AppLogger logger("HttpSession");
    return logger;
}

// A failure the user reads in a sentence; the address and curl's own words go to the log.
Result<HttpResponse> finish(Transfer& transfer, CURLcode code, const std::string& url)
{
    CURL* curl = transfer.curl.get();
    // Tested before the general case, which would otherwise report the idle stop as an unreachable
    // hub.
    if (code == CURLE_ABORTED_BY_CALLBACK && transfer.idle.fired) {
        const std::string seconds = formattedNumber("%g", transfer.idleSeconds);
        logger().error(url + " sent nothing for " + seconds + " seconds");
        return Error{Error::Kind::transport, "The model hub sent nothing for " + seconds + " seconds"};
    }
    if (code != CURLE_OK) {
        // curl does not fill errorText for every failure, so an empty one falls back to the text
        // for the code.
        logger().error("The request to " + url + " failed: " +
                       (transfer.errorText[0] ? std::string(transfer.errorText) : curl_easy_strerror(code)));
        return Error{Error::Kind::transport, "Could not reach the model hub: " + plainReason(curl, code)};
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
    // The proxy settings are read once, on first use; a later change does not reach this session.
    static const HttpSession session(ModelRegistry::proxyConfiguration());
    return session;
}

Result<HttpResponse> HttpSession::get(const std::string& url, const std::vector<std::string>& headers,
                                      double timeoutSeconds, std::int64_t maxBytes) const
{
    auto transfer = prepare(url, headers, timeoutSeconds, m_proxies);
    if (!transfer)
        return transfer.error();
    TextSink sink;
    sink.maxBytes = maxBytes;
    CURL* curl = transfer.value()->curl.get();
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendToString);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    const CURLcode code = curl_easy_perform(curl);
    // Comes before finish, so that a body over the limit is an integrity error and not a transport
    // one.
    if (sink.overflowed)
        return overflow(url, maxBytes);
    auto response = finish(*transfer.value(), code, url);
    if (response) {
        // The size has to be taken before the body is moved out.
        response->bodyBytes = static_cast<std::int64_t>(sink.body.size());
        response->body = std::move(sink.body);
    }
    return response;
}

Result<HttpResponse> HttpSession::download(const std::string& url, const std::string& path, double timeoutSeconds,
                                           const Progress& progress, const std::vector<std::string>& headers,
                                           FileRange* fileRange) const
{
    const FileRange range = fileRange ? *fileRange : FileRange{};
    std::vector<std::string> requestHeaders = headers;
    // The open end asks for everything from the offset on: with 4096 bytes on disk, "bytes=4096-".
    if (range.offset > 0)
        requestHeaders.push_back("Range: bytes=" + std::to_string(range.offset) + "-");
    // A weak ETag cannot ask for a range; the answer's own ETag is still compared.
    if (range.offset > 0 && range.validator && range.validator->rfind("W/", 0) != 0)
        requestHeaders.push_back("If-Range: " + *range.validator);
    auto transfer = prepare(url, requestHeaders, timeoutSeconds, m_proxies);
    if (!transfer)
        return transfer.error();
    FileSink sink;
    sink.curl = transfer.value()->curl.get();
    sink.range = range;
    sink.progress = &progress;
    // No O_TRUNC: the body decides where it starts, and truncating an empty file makes ext4 flush the
    // whole file on close, which costs seconds on large downloads.
    sink.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // The file is opened after prepare has succeeded, so a bad URL or header creates none.
    if (sink.fd < 0)
        return Error{Error::Kind::fileSystem, "Could not create " + path + ": " + std::strerror(errno), 0, path};
    CURL* curl = sink.curl;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
    // The callbacks run inside this call, so the sink may be a local object.
    const CURLcode code = curl_easy_perform(curl);
    // An empty body still decides where the file ends.
    if (code == CURLE_OK && !sink.started)
        startBody(sink);
    // Kept even when the transfer broke off, since the next attempt needs it for If-Range. An
    // answer that stored nothing, such as a 503, leaves the earlier validator in place.
    if (fileRange && sink.storing && !sink.mismatched)
        fileRange->validator = sink.validator;
    // close can report a write that failed late, so its result counts as a write failure too.
    const int closed = ::close(sink.fd);
    if (sink.writeErrno != 0 || closed != 0) {
        const int failure = sink.writeErrno != 0 ? sink.writeErrno : errno;
        return Error{Error::Kind::fileSystem, "Could not write " + path + ": " + std::strerror(failure), 0, path};
    }
    if (sink.overflowed)
        return overflow(url, sink.limit);
    // Returned as a response and not an Error, so the caller can tell it from a failure and start
    // the file afresh.
    if (sink.mismatched) {
        HttpResponse mismatch;
        mismatch.statusCode = 206;
        mismatch.resumeMismatch = true;
        return mismatch;
    }
    if (sink.unsized)
        return Error{Error::Kind::integrity, url + " did not announce the size of its file"};
    auto response = finish(*transfer.value(), code, url);
    if (response) {
        // Counted from the start of the file: 400 bytes received after an offset of 600 give 1000,
        // which can be compared with totalBytes.
        response->bodyBytes = sink.position;
        response->totalBytes = sink.total;
    }
    return response;
}

Error HttpSession::statusError(const HttpResponse& response, const std::string& url, const std::string& what,
                               const std::string& server)
{
    const std::string status = std::to_string(response.statusCode);
    logger().error(url + " answered " + status);
    // The status goes into the Error as well, where isFinal looks for 401 and 403.
    return Error{Error::Kind::badServerResponse, server + " answered " + status + " for " + what,
                 static_cast<int>(response.statusCode)};
}

std::string HttpSession::fileName(const std::string& url)
{
    // The query is cut first, as it may hold slashes: "a/model.bin?x=b/c" gives "model.bin".
    // Without a slash npos + 1 wraps to 0 and the whole text is returned.
    const std::string path = url.substr(0, url.find_first_of("?#"));
    return path.substr(path.find_last_of('/') + 1);
}

}
