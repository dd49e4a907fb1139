#pragma once

#include <optional>
#include <string>

namespace marlowave {

// The pieces of an absolute URL that requests decide on; parsed by libcurl's URL parser.
struct UrlParts {
    std::string scheme; // lower-case
    std::string host;   // lower-case; IPv6 addresses keep their brackets
    std::optional<int> port;

    // Nothing when the text is not an absolute URL with a host.
    static std::optional<UrlParts> parse(const std::string& text);
    bool isLoopback() const;
    // The port in force: the one named, else the scheme's own.
    int effectivePort() const;
    // Same scheme, host and port: what a credential for one may be shown to.
    bool isSameOrigin(const UrlParts& other) const;
};

}
