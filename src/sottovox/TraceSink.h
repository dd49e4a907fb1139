#pragma once

#include <cstdint>
#include <string_view>

namespace sottovox {

// Receives the package's signpost intervals; a host installs one to profile a run.
class TraceSink {
public:
    virtual ~TraceSink() = default;
    virtual void beginInterval(std::string_view category, std::string_view name, std::uint64_t id) = 0;
    virtual void endInterval(std::string_view category, std::string_view name, std::uint64_t id,
                             std::string_view message) = 0;
};

} // namespace sottovox
