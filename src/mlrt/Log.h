#pragma once

#include <functional>
#include <string>

namespace mlrt {

// The runtime's logger: a finished message a line, on stderr unless a sink is installed.
class Log {
public:
    using Sink = std::function<void(const std::string&)>;

    // Replaces stderr for every later message; an empty sink goes back to stderr. The sink runs on whichever
    // thread logs.
    static void setSink(Sink sink);
    static void info(const std::string& message);
};

}
