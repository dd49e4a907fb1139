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

// HTTP over libcurl with fixed proxies. A timeout is an idle timeout: a transfer fails only when no
// data moves for that long, never because it is large.
class HttpSession {
public:
    using Progress = std::function<void(std::int64_t received, std::int64_t total)>;

    explicit HttpSession(std::optional<ProxyConfiguration> proxies);

    // The package's one session, made on first use with the proxies the environment names then.
    static const HttpSession& shared();

    Result<HttpResponse> get(const std::string& url, const std::vector<std::string>& headers, double timeoutSeconds) const;
    // Streams the body into a new file at `path`, whatever the status; the caller decides what to keep.
    Result<HttpResponse> download(const std::string& url, const std::string& path, double timeoutSeconds,
                                  const Progress& progress = {}, const std::vector<std::string>& headers = {}) const;

    const std::optional<ProxyConfiguration>& proxies() const { return m_proxies; }

private:
    std::optional<ProxyConfiguration> m_proxies;
};

}
