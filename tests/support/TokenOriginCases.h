#pragma once

#include <string>
#include <vector>

// Where a hub at https://127.0.0.1:HUB may send its token, for every client that carries one: only its own
// origin (scheme, host and port). The secure fake hub serves the same folder on HUB and OTHER, and
// "localhost" reaches HUB under another host name; PLAIN is a plain-http server on the same machine.
struct TokenOriginCase {
    std::string name;
    std::string origin; // where a request is sent, or where the hub redirects a download
    bool carriesToken;
};

inline std::vector<TokenOriginCase> tokenOriginCases(int hub, int other, int plain)
{
    const std::string port = std::to_string(hub);
    return {
        {"the hub's own origin", "https://127.0.0.1:" + port, true},
        {"another port of the hub's host", "https://127.0.0.1:" + std::to_string(other), false},
        {"another host on the hub's port", "https://localhost:" + port, false},
        {"https down to plain http", "http://127.0.0.1:" + std::to_string(plain), false},
        {"another scheme on the hub's port", "ftp://127.0.0.1:" + port, false},
    };
}
