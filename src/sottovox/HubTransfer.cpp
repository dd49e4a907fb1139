/*
 * Fetches one URL through libcurl into memory or a file, retrying failures that may pass. The
 * public fetches set up a Sink and give it to withRetries, which runs perform once per attempt.
 * During an attempt readHeader notes the answer's version and range, start decides whether and
 * where the body is stored, receive stores it and watchIdle ends a stall. The Sink outlives the
 * attempts, which is how a file download resumes from the bytes it holds. The retry policy is the
 * state that separate transfers share.
 */
#include "HubTransfer.h"

#include "CurlLibrary.h"
#include "Logging.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace sottovox {

namespace {

// Curl's functions are reached through the CurlLibrary, so each deleter carries the library that
// must free its handle.
struct EasyDeleter {
    const CurlLibrary* library = nullptr;
    void operator()(CURL* curl) const { library->easyCleanup(curl); }
};
struct ListDeleter {
    const CurlLibrary* library = nullptr;
    void operator()(curl_slist* list) const { library->slistFreeAll(list); }
};

// The system's words for a refused or unreachable connection, else curl's short ones, in lower case.
std::string plainReason(const CurlLibrary& library, CURLcode code, long osErrno)
{
    // Curl has one code for every failed connection; the system's errno tells a refused one from
    // an unreachable one.
    std::string reason = code == CURLE_COULDNT_CONNECT && osErrno != 0 ? std::strerror(static_cast<int>(osErrno))
                                                                       : library.easyStrerror(code);
    if (!reason.empty())
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return reason;
}

// Guards policy, which is copied in and out whole, so a transfer keeps the rules it began with.
std::mutex policyMutex;
HubTransfer::RetryPolicy policy;

// Where a body goes, and how much of it may come. A file body starts at `offset` on a 206 answer that
// continues the file from there (same range, same version) and at the file's start on any other 2xx;
// the body of any other answer is not stored.
struct Sink {
    const CurlLibrary* library = nullptr;
    CURL* curl = nullptr;
    std::string* text = nullptr;
    int fd = -1;
    // Where this attempt asks to resume; 0 sends no Range header.
    std::int64_t offset = 0;
    // Bytes of the body held so far, including those of earlier attempts. A file's next attempt
    // resumes from here.
    std::int64_t received = 0;
    // The limit for the whole body, resumed part included.
    std::int64_t maximumBytes = 0;
    // Set once start has run for the current attempt.
    bool started = false;
    bool storing = false;
    bool overflowed = false;
    bool mismatched = false;
    int writeErrno = 0;
    const HubTransfer::ByteProgress* progress = nullptr;
    // The version the held bytes came from, and what the last answer's headers said.
    std::optional<std::string> heldVersion;
    std::optional<std::string> answeredVersion;
    // Empty when the answer had no readable Content-Range.
    std::optional<std::int64_t> answeredFirstByte;
};

// The trimmed value of the header `name` (lower-case, with its colon) in line; nothing for another header.
std::optional<std::string> headerValue(std::string_view line, std::string_view name)
{
    if (line.size() < name.size())
        return std::nullopt;
    // Header names are case-insensitive, so the line is lowered and name must already be
    // lower-case.
    for (size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i])
            return std::nullopt;
    const std::string_view blank = " \t\r\n";
    std::string_view value = line.substr(name.size());
    const size_t first = value.find_first_not_of(blank);
    // A header that is there but blank gives an empty string, which callers can tell from no
    // match.
    if (first == std::string_view::npos)
        return std::string();
    return std::string(value.substr(first, value.find_last_not_of(blank) - first + 1));
}

// The first byte of "bytes first-last/total".
std::optional<std::int64_t> firstByte(const std::string& range)
{
    if (range.rfind("bytes ", 0) != 0)
        return std::nullopt;
    std::int64_t first = 0;
    const char* begin = range.data() + 6;
    const char* last = range.data() + range.size();
    const auto [end, error] = std::from_chars(begin, last, first);
    if (error != std::errc() || end == begin || end == last || *end != '-')
        return std::nullopt;
    return first;
}

// Every answer of a redirect chain passes its headers here; only the last one's count.
size_t readHeader(char* data, size_t size, size_t count, void* target)
{
    auto* sink = static_cast<Sink*>(target);
    const std::string_view line(data, size * count);
    // A status line opens a new answer, so what a redirect's headers said is dropped before the
    // next ones arrive.
    if (line.rfind("HTTP/", 0) == 0) {
        sink->answeredVersion.reset();
        sink->answeredFirstByte.reset();
    } else if (auto range = headerValue(line, "content-range:")) {
        sink->answeredFirstByte = firstByte(*range);
    } else if (auto tag = headerValue(line, "etag:")) {
        // An ETag replaces a date noted earlier and a later date does not replace it, so the ETag
        // wins in either order.
        sink->answeredVersion = tag;
    } else if (auto date = headerValue(line, "last-modified:"); date && !sink->answeredVersion) {
        sink->answeredVersion = date;
    }
    // Any other count would make libcurl break off the transfer.
    return size * count;
}

// A missing Content-Range never equals the offset, so it counts as not continuing. Versions are
// compared just when both sides are known.
bool continuesFile(const Sink& sink)
{
    return sink.answeredFirstByte == sink.offset
        && (!sink.heldVersion || !sink.answeredVersion || sink.heldVersion == sink.answeredVersion);
}

// Runs once per attempt, before any of its body is stored. False means the transfer must end, with
// the cause left in mismatched or writeErrno.
bool start(Sink& sink)
{
    sink.started = true;
    long status = 0;
    sink.library->easyGetinfo(sink.curl, CURLINFO_RESPONSE_CODE, &status);
    sink.storing = status >= 200 && status <= 299;
    // Text needs no file position. For an error status the file stays untouched, so a 503 during a
    // resume does not cost the bytes already held.
    if (!sink.storing || sink.fd < 0)
        return true;
    if (status == 206 && !continuesFile(sink)) {
        sink.mismatched = true;
        sink.storing = false;
        return false;
    }
    sink.heldVersion = sink.answeredVersion;
    // With 500 bytes held, a 206 appends from 500; a 200 carries the whole file, so writing goes
    // back to 0.
    sink.received = status == 206 ? sink.offset : 0;
    // Truncating drops stale bytes but does not move the write position, hence the seek as well.
    if (ftruncate(sink.fd, sink.received) != 0 || lseek(sink.fd, sink.received, SEEK_SET) < 0) {
        sink.writeErrno = errno;
        return false;
    }
    return true;
}

// One write may take fewer bytes than asked or be interrupted by a signal, so it loops until all
// are out. On false, errno is still the failing write's.
bool writeAll(int fd, const char* data, size_t left)
{
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        data += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

// The write callback: returning less than it was given makes libcurl end the transfer. The flags
// in the sink tell perform why.
size_t receive(char* data, size_t size, size_t count, void* target)
{
    auto* sink = static_cast<Sink*>(target);
    const size_t bytes = size * count;
    if (!sink->started && !start(*sink))
        return 0;
    // An error page is read and dropped, so the transfer ends normally and its status can be
    // reported.
    if (!sink->storing)
        return bytes;
    // Checked before storing: with a maximum of 1000 and 990 held, a chunk of 20 is refused whole.
    if (sink->received + static_cast<std::int64_t>(bytes) > sink->maximumBytes) {
        sink->overflowed = true;
        return 0;
    }
    if (sink->text) {
        sink->text->append(data, bytes);
    } else if (!writeAll(sink->fd, data, bytes)) {
        sink->writeErrno = errno;
        return 0;
    }
    // Counted after the write, so received does not run ahead of what the file holds.
    sink->received += static_cast<std::int64_t>(bytes);
    if (sink->progress && *sink->progress)
        (*sink->progress)(sink->received);
    return bytes;
}

// Ends a transfer once no byte has come for the idle time (libcurl's low-speed check averages over
// several seconds, so a stall after a burst would run longer).
struct IdleWatch {
    std::chrono::steady_clock::duration limit{};
    std::chrono::steady_clock::time_point lastData = std::chrono::steady_clock::now();
    curl_off_t seen = 0;
    bool fired = false;
};

// libcurl calls this during the transfer even when no data moves, and a nonzero result aborts it.
// The clock starts when the IdleWatch is made, so the wait for the first byte counts too.
int watchIdle(void* target, curl_off_t, curl_off_t received, curl_off_t, curl_off_t)
{
    auto* watch = static_cast<IdleWatch*>(target);
    const auto now = std::chrono::steady_clock::now();
    if (received != watch->seen) {
        watch->seen = received;
        watch->lastData = now;
        return 0;
    }
    watch->fired = now - watch->lastData >= watch->limit;
    return watch->fired ? 1 : 0;
}

// One attempt's answer: its status, or a failure that says whether another attempt may help.
struct Attempt {
    long status = 0;
    std::optional<HubError> failure;
    bool retry = false;
    bool restart = false; // the file changed or the answer did not continue it: start afresh
};

Attempt perform(const HubTransfer::Request& request, Sink& sink, double idleSeconds)
{
    const Result<const CurlLibrary*, HubError> loaded = CurlLibrary::load();
    if (!loaded)
        return {0, loaded.error(), false};
    const CurlLibrary& library = *loaded.value();
    std::unique_ptr<CURL, EasyDeleter> curl(library.easyInit(), EasyDeleter{&library});
    if (!curl)
        return {0, HubError{HubError::Kind::network, "Could not start a transfer from the model hub"}, false};
    char errorText[CURL_ERROR_SIZE] = {};
    // A request begun over https may be redirected to https alone.
    const bool https = request.url.rfind("https://", 0) == 0;
    CURL* handle = curl.get();
    sink.library = &library;
    sink.curl = handle;
    std::unique_ptr<curl_slist, ListDeleter> headers(nullptr, ListDeleter{&library});
    // An offset of 500 sends "Range: bytes=500-".
    if (sink.offset > 0)
        headers.reset(library.slistAppend(nullptr, ("Range: bytes=" + std::to_string(sink.offset) + "-").c_str()));
    // A weak ETag cannot ask for a range; the answer's own ETag is still compared.
    if (sink.offset > 0 && sink.heldVersion && sink.heldVersion->rfind("W/", 0) != 0)
        headers.reset(library.slistAppend(headers.release(), ("If-Range: " + *sink.heldVersion).c_str()));
    IdleWatch idle;
    idle.limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(idleSeconds));
    library.easySetopt(handle, CURLOPT_URL, request.url.c_str());
    // libcurl keeps just the pointer, so headers must live until the transfer is over.
    library.easySetopt(handle, CURLOPT_HTTPHEADER, headers.get());
    library.easySetopt(handle, CURLOPT_ERRORBUFFER, errorText);
    // Keeps libcurl from using signals, which would affect the whole process when transfers run on
    // several threads.
    library.easySetopt(handle, CURLOPT_NOSIGNAL, 1L);
    library.easySetopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    library.easySetopt(handle, CURLOPT_MAXREDIRS, 10L);
    library.easySetopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    library.easySetopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    library.easySetopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
    library.easySetopt(handle, CURLOPT_XFERINFOFUNCTION, watchIdle);
    library.easySetopt(handle, CURLOPT_XFERINFODATA, &idle);
    // Without this libcurl does not call watchIdle at all.
    library.easySetopt(handle, CURLOPT_NOPROGRESS, 0L);
    library.easySetopt(handle, CURLOPT_WRITEFUNCTION, receive);
    library.easySetopt(handle, CURLOPT_WRITEDATA, &sink);
    library.easySetopt(handle, CURLOPT_HEADERFUNCTION, readHeader);
    library.easySetopt(handle, CURLOPT_HEADERDATA, &sink);
    // The certificates OpenSSL programs trust when SSL_CERT_FILE names them, in place of the system's.
    if (const char* certificates = std::getenv("SSL_CERT_FILE"); certificates && *certificates)
        library.easySetopt(handle, CURLOPT_CAINFO, certificates);
    if (request.bearerToken) {
        // libcurl keeps credentials to the first host: a redirect elsewhere does not carry them.
        library.easySetopt(handle, CURLOPT_HTTPAUTH, long(CURLAUTH_BEARER));
        library.easySetopt(handle, CURLOPT_XOAUTH2_BEARER, request.bearerToken->c_str());
    }
    const CURLcode code = library.easyPerform(handle);
    // An empty body never reaches receive, so start runs here to check the answer and set the
    // file's length.
    if (code == CURLE_OK && !sink.started && !start(sink) && !sink.mismatched)
        return {0, HubError{HubError::Kind::fileSystem, "Could not write the download from " + request.url}, false};
    // The sink's own reasons come before curl's code, because a callback that stopped the transfer
    // shows there as a general write error.
    if (sink.mismatched)
        return {206, HubError{HubError::Kind::integrity, request.url + " answered the resumed request with another part "
                                                                       "or another version of the file"}, false, true};
    if (sink.overflowed)
        return {0, HubError{HubError::Kind::integrity, "The model hub sent more than the " + std::to_string(sink.maximumBytes)
                                                           + " bytes expected from " + request.url}, false};
    if (sink.writeErrno != 0)
        return {0, HubError{HubError::Kind::fileSystem, "Could not write the download from " + request.url + ": "
                                                            + std::strerror(sink.writeErrno)}, false};
    if (code == CURLE_ABORTED_BY_CALLBACK && idle.fired) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", idleSeconds);
        Logging::error(request.url + " sent nothing for " + seconds + " seconds");
        return {0, HubError{HubError::Kind::network, std::string("The model hub sent nothing for ") + seconds + " seconds"}, true};
    }
    if (code != CURLE_OK) {
        Logging::error("The request to " + request.url + " failed: "
                       + (errorText[0] ? std::string(errorText) : library.easyStrerror(code)));
        long osErrno = 0;
        library.easyGetinfo(handle, CURLINFO_OS_ERRNO, &osErrno);
        return {0, HubError{HubError::Kind::network, "Could not reach the model hub: " + plainReason(library, code, osErrno)}, true};
    }
    // libcurl reports success for error statuses too, so the status is judged separately.
    Attempt attempt;
    library.easyGetinfo(handle, CURLINFO_RESPONSE_CODE, &attempt.status);
    if (attempt.status < 200 || attempt.status > 299) {
        // The query is cut first, so ".../config.json?download=true" is reported as "config.json".
        const std::string path = request.url.substr(0, request.url.find_first_of("?#"));
        Logging::error(request.url + " answered " + std::to_string(attempt.status));
        attempt.failure = HubError{HubError::Kind::httpStatus, "The model hub answered " + std::to_string(attempt.status)
                                                                   + " for " + path.substr(path.find_last_of('/') + 1)};
        // Timeouts, rate limits and server errors may pass; others, such as 404, are final.
        attempt.retry = attempt.status == 408 || attempt.status == 429 || attempt.status >= 500;
    }
    return attempt;
}

void wait(const HubTransfer::RetryPolicy& rules, double seconds)
{
    if (rules.sleep)
        rules.sleep(seconds);
    else
        std::this_thread::sleep_for(std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9)));
}

// Attempts until one succeeds, fails for good or the policy's attempts are used up. Before each
// attempt `prepare` is told whether the last one asked to start the file afresh.
template <typename Prepare>
std::optional<HubError> withRetries(const HubTransfer::Request& request, Sink& sink, Prepare prepare)
{
    const HubTransfer::RetryPolicy rules = HubTransfer::retryPolicy();
    bool restart = false;
    bool restarted = false;
    for (int failures = 0;;) {
        prepare(restart);
        restart = false;
        sink.started = false;
        sink.storing = false;
        sink.mismatched = false;
        const Attempt attempt = perform(request, sink, rules.idleTimeoutSeconds);
        if (!attempt.failure)
            return std::nullopt;
        // A fresh start is allowed once, without a wait and without counting as a failure. A
        // second such answer falls through and is returned as the error.
        if ((attempt.restart || attempt.status == 412 || attempt.status == 416) && !restarted) {
            restart = restarted = true;
            continue;
        }
        // With 3 attempts and a first delay of 1 second, it waits 1, then 2 seconds, and the third
        // failure is returned.
        if (!attempt.retry || ++failures >= rules.attempts)
            return attempt.failure;
        wait(rules, rules.firstRetryDelaySeconds * std::pow(2.0, failures - 1));
    }
}

} // namespace

HubTransfer::RetryPolicy HubTransfer::retryPolicy()
{
    std::lock_guard lock(policyMutex);
    return policy;
}

// Reaches transfers that start afterwards; those under way keep their copy.
void HubTransfer::setRetryPolicy(RetryPolicy rules)
{
    std::lock_guard lock(policyMutex);
    policy = std::move(rules);
}

Result<std::string, HubError> HubTransfer::fetchText(const Request& request, std::int64_t maximumBytes)
{
    std::string body;
    Sink sink;
    sink.text = &body;
    sink.maximumBytes = maximumBytes;
    auto failure = withRetries(request, sink, [&](bool) {
        // Text is not resumed: each attempt begins empty and the offset stays 0.
        body.clear();
        sink.received = 0;
    });
    if (failure)
        return *failure;
    return body;
}

Result<std::int64_t, HubError> HubTransfer::fetchFile(const Request& request, const std::string& path,
                                                      std::int64_t maximumBytes, const ByteProgress& progress)
{
    Sink sink;
    // Whatever path held before is lost at once, and a failed download leaves its partial file
    // there.
    sink.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (sink.fd < 0)
        return HubError{HubError::Kind::fileSystem, "Could not create " + path};
    sink.maximumBytes = maximumBytes;
    sink.progress = &progress;
    // A broken attempt resumes from what the file holds; a changed file starts afresh.
    auto failure = withRetries(request, sink, [&](bool restart) {
        // The first attempt finds received at 0 and so asks for the whole file.
        sink.offset = restart ? 0 : sink.received;
        if (restart)
            sink.heldVersion.reset();
    });
    // Closed before the failure is looked at, so the descriptor is released either way. Close can
    // itself report a late write error.
    const bool closed = ::close(sink.fd) == 0;
    if (failure)
        return *failure;
    if (!closed)
        return HubError{HubError::Kind::fileSystem, "Could not write " + path};
    return sink.received;
}

// Works byte by byte and keeps "/" as the separator: a space becomes "%20" and a UTF-8 "é" becomes
// "%C3%A9".
std::string HubTransfer::escapePath(const std::string& path)
{
    std::string escaped;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            escaped += static_cast<char>(c);
        } else {
            // Room for the percent sign, two hex digits and the terminator.
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", c);
            escaped += code;
        }
    }
    return escaped;
}

} // namespace sottovox
