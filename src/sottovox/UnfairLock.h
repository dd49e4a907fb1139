#pragma once

#include <mutex>

namespace sottovox {

// A plain, non-recursive lock (a futex underneath): no allocation per acquisition.
class UnfairLock {
public:
    template <typename Body>
    decltype(auto) withLock(Body&& body)
    {
        std::lock_guard guard(m_mutex);
        return body();
    }

private:
    std::mutex m_mutex;
};

} // namespace sottovox
