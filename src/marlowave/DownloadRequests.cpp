/*
 * Builds requests to the model hub and fetches a body into memory with retries. fetchWithRetry
 * repeats attempt, which gets its headers from makeRequest, sends one GET and sorts the answer
 * into a body or an Error whose kind selects the wording of the warning. The access token comes
 * from the environment first, then from a source the application sets, and is added only to
 * requests for the hub's own origin. That source is shared state, read and replaced under a mutex.
 */
#include "DownloadUtils.h"

#include "FormattedNumber.h"
#include "ModelRegistry.h"
#include "UrlParts.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace marlowave {
namespace {

std::mutex tokenSourceMutex;
DownloadUtils::TokenSource tokenSource;

// The longest prefix of at most `limit` bytes that is valid UTF-8; empty when the bytes are not UTF-8.
std::string utf8Prefix(std::string_view bytes, size_t limit)
{
    bytes = bytes.substr(0, limit);
    size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        // The high bits of the lead byte give the character's length: 0xC3 shifted right by 5 is
        // 6, so two bytes. A stray continuation byte such as 0x80 fits no case, gets 0 and makes
        // the text invalid.
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
        if (length == 0 || i + length > bytes.size())
            return {};
        for (size_t k = 1; k < length; ++k) {
            // Each following byte must have the form 10xxxxxx.
            if ((static_cast<unsigned char>(bytes[i + k]) >> 6) != 0x2)
                return {};
        }
        i += length;
    }
    return std::string(bytes);
}

Error rateLimited(long status)
{
    return Error{Error::Kind::rateLimited, "Hugging Face rate limit encountered: HTTP " + std::to_string(status),
                 static_cast<int>(status)};
}

Error unexpectedContent(long status, const std::optional<std::string>& mimeType, const std::string& snippet)
{
    return Error{Error::Kind::unexpectedContent,
                 "Unexpected Hugging Face content (" + mimeType.value_or("unknown MIME type") + "): " + snippet,
                 static_cast<int>(status)};
}

// The order is the priority. tokenOrigin and resolveAccessToken both take the first variable that
// is set, so a message names the one actually used.
const char* const tokenVariables[] = {"HF_TOKEN", "HUGGINGFACEHUB_API_TOKEN", "HUGGING_FACE_HUB_TOKEN"};

// Where the token in force comes from, for a message about it.
std::string tokenOrigin()
{
    for (const char* name : tokenVariables) {
        if (std::getenv(name))
            return name;
    }
    return "the application's settings";
}

bool holdsControlCharacter(const std::string& text)
{
    // Taking each character as unsigned keeps bytes above 0x7f from turning negative and passing
    // for control characters.
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// One attempt: the body, or the failure that decides about a retry.
Result<std::string> attempt(const std::string& url)
{
    // The request is built anew for each attempt, so a token changed between two attempts is
    // picked up.
    const Result<DownloadUtils::Request> request = DownloadUtils::makeRequest(url);
    if (!request)
        return request.error();
    auto response = DownloadUtils::sharedSession().get(request->url, request->headers, DownloadUtils::fileTimeoutSeconds);
    if (!response)
        return response.error();
    const long status = response->statusCode;
    // Tested before the content, because a rate-limit answer may itself be an HTML page and would
    // then be reported as unexpected content.
    if (status == 429 || status == 503)
        return rateLimited(status);
    const std::string snippet = utf8Prefix(response->body, 256);
    if (response->mimeType == std::optional<std::string>("text/html"))
        return unexpectedContent(status, response->mimeType, snippet);
    // Catches an HTML page that was sent under some other MIME type or none.
    if (DownloadUtils::looksLikeHTML(response->body))
        return unexpectedContent(status, response->mimeType, snippet);
    return std::move(response->body);
}

std::string retryWarning(const Error& failure, const std::string& description, int attemptNumber, const std::string& tail)
{
    switch (failure.kind) {
    case Error::Kind::invalidResponse:
        return "Invalid response while downloading " + description + ". " + tail;
    case Error::Kind::unexpectedContent: {
        // Cuts the snippet out of the message written by unexpectedContent: "(text/html): <html>"
        // yields "<html>". The "): " there must stay, or this finds the wrong place.
        const std::string snippet = failure.message.substr(failure.message.find("): ") + 3);
        return "Unexpected content while downloading " + description + ". Snippet: " + snippet.substr(0, 100) + ". " +
               tail;
    }
    case Error::Kind::rateLimited: {
        // The advice to set a token appears only when none is available yet.
        const std::string hint =
            DownloadUtils::hasAccessToken() ? "" : "Set HF_TOKEN or HUGGINGFACEHUB_API_TOKEN for higher limits. ";
        return "Rate limit (HTTP " + std::to_string(failure.statusCode) + ") while downloading " + description + ". " +
               hint + tail;
    }
    default:
        return "Download attempt " + std::to_string(attemptNumber) + " for " + description +
               " failed: " + failure.description() + ". " + tail;
    }
}

}

const AppLogger& DownloadUtils::logger()
{
    static const AppLogger logger("DownloadUtils");
    return logger;
}

const HttpSession& DownloadUtils::sharedSession()
{
    return HttpSession::shared();
}

Result<DownloadUtils::Request> DownloadUtils::makeRequest(const std::string& url)
{
    Request request{url, {"User-Agent: Marlowave/1.0 (HuggingFaceDownloader)", "Accept: application/octet-stream"}};
    // For other origins the token is not even resolved, so a failing token source cannot stop
    // those requests.
    if (!carriesToken(url))
        return request;
    const Result<std::optional<std::string>> resolved = resolveAccessToken();
    if (!resolved)
        return resolved.error();
    const std::optional<std::string>& token = resolved.value();
    // A line break would end the header early and turn the rest of the token into a line of its
    // own. The message names where the token came from but not its value.
    if (token && holdsControlCharacter(*token))
        return Error{Error::Kind::invalidInput, "The model hub token from " + tokenOrigin() +
                                                    " holds a line break or another control character, which no request "
                                                    "may carry; enter the token again without it"};
    if (token)
        request.headers.push_back("Authorization: Bearer " + *token);
    return request;
}

bool DownloadUtils::carriesToken(const std::string& url)
{
    const std::optional<UrlParts> parts = UrlParts::parse(url);
    const std::optional<UrlParts> hub = ModelRegistry::hubOrigin();
    // Needs https as well as the hub's origin, so the token does not travel unencrypted even if
    // the hub's address is plain http. A URL that cannot be parsed gets no token.
    return parts && hub && parts->scheme == "https" && parts->isSameOrigin(*hub);
}

Result<std::optional<std::string>> DownloadUtils::resolveAccessToken()
{
    for (const char* name : tokenVariables) {
        if (const char* value = std::getenv(name))
            return std::optional<std::string>(value);
    }
    TokenSource source;
    {
        // Only the copy is made under the lock. The source runs after it is released, so a slow
        // one blocks nobody, and one that calls setAccessTokenSource does not deadlock.
        std::lock_guard lock(tokenSourceMutex);
        source = tokenSource;
    }
    if (!source)
        return std::optional<std::string>();
    Result<std::optional<std::string>> token = source();
    // An empty string from the source means there is no token, so no Authorization header is
    // added.
    if (token && token.value() && token.value()->empty())
        token.value().reset();
    return token;
}

bool DownloadUtils::hasAccessToken()
{
    // A source that fails counts as having no token here; makeRequest is where its error is
    // reported.
    const Result<std::optional<std::string>> token = resolveAccessToken();
    return token && token.value();
}

void DownloadUtils::setAccessTokenSource(TokenSource source)
{
    std::lock_guard lock(tokenSourceMutex);
    tokenSource = std::move(source);
}

bool DownloadUtils::looksLikeHTML(std::string_view bytes)
{
    if (bytes.empty())
        return false;
    // Looks at the first 128 bytes at most. Data that is not valid UTF-8 comes back empty and is
    // taken as not HTML, as with most binary files.
    std::string text = utf8Prefix(bytes, 128);
    if (text.empty())
        return false;
    const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    // Leading white space and letter case are levelled out, so a line break followed by "<!DOCTYPE
    // HTML>" is still recognised.
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), space));
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text.rfind("<!doctype html", 0) == 0 || text.rfind("<html", 0) == 0;
}

Result<std::string> DownloadUtils::fetchWithRetry(const std::string& url, const std::string& description,
                                                  int maxRetries, double baseDelay, const Sleeper& sleep)
{
    for (int n = 1;; ++n) {
        auto result = attempt(url);
        // maxRetries counts all attempts, the first included, and at least one is made even when
        // it is 0. The last failure is returned as it is, without a warning or a wait.
        if (result || n >= maxRetries)
            return result;
        // The wait doubles each time: a base delay of 1 gives 1, 2 and 4 seconds after the first
        // three failures.
        const double wait = baseDelay * std::pow(2.0, n - 1);
        const std::string tail = "Retrying in " + formattedNumber("%.1f", wait) + "s.";
        logger().warning(retryWarning(result.error(), description, n, tail));
        // A caller can pass its own sleeper to replace the real wait; without one the thread
        // blocks.
        if (sleep)
            sleep(wait);
        else
            std::this_thread::sleep_for(std::chrono::nanoseconds(static_cast<std::int64_t>(wait * 1e9)));
    }
}

}
