/*
 * Splits a URL into scheme, host and port with libcurl and answers origin and loopback questions
 * about it. Parsing lower-cases scheme and host, which lets the comparisons be plain string
 * equality.
 */
#include "UrlParts.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace marlowave {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which)
{
    // libcurl allocates the text, so it is copied and then released with curl_free.
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text)
        return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}

std::optional<UrlParts> UrlParts::parse(const std::string& text)
{
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    // The flag accepts schemes that libcurl itself cannot transfer.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    auto scheme = part(url.get(), CURLUPART_SCHEME);
    auto host = part(url.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty())
        return std::nullopt;
    UrlParts parts{lowered(*scheme), lowered(*host), std::nullopt};
    if (auto port = part(url.get(), CURLUPART_PORT))
        parts.port = std::stoi(*port);
    return parts;
}

int UrlParts::effectivePort() const
{
    if (port)
        return *port;
    return scheme == "https" ? 443 : scheme == "http" ? 80 : -1;
}

bool UrlParts::isSameOrigin(const UrlParts& other) const
{
    return scheme == other.scheme && host == other.host && effectivePort() == other.effectivePort();
}

bool UrlParts::isLoopback() const
{
    return host == "localhost" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

}
