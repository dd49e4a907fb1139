#pragma once

#include <optional>
#include <string>

namespace marlowave {

struct ProxyEndpoint {
    std::string host;
    int port = 0;
};

// The proxies downloads go through, per scheme of the requested address.
struct ProxyConfiguration {
    std::optional<ProxyEndpoint> https;
    std::optional<ProxyEndpoint> http;
};

}
