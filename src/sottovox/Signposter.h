#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace sottovox {

// One category of signpost intervals; hands out the interval ids.
class Signposter {
public:
    explicit Signposter(std::string category) : m_category(std::move(category)) {}

    const std::string& category() const { return m_category; }
    std::uint64_t makeId() { return m_nextId.fetch_add(1, std::memory_order_relaxed); }

    // An interval opened by Logging::beginSignpost; ending it twice is reported, not ignored.
    struct IntervalState {
        std::uint64_t id = 0;
        bool open = false;
    };

private:
    std::string m_category;
    std::atomic<std::uint64_t> m_nextId{1};
};

} // namespace sottovox
