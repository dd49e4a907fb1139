#pragma once

#include <string>
#include <vector>

namespace sottovox {

// Which model folders one kind of device runs, and its default.
struct ModelSupport {
    std::string defaultModel;
    std::vector<std::string> supported;
    std::vector<std::string> disabled;

    bool operator==(const ModelSupport&) const = default;
};

} // namespace sottovox
