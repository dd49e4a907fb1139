#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace marlowave {

// An unbounded queue between any number of producers and one consumer. Once ended it takes no more
// values; the consumer still gets what was queued before, then nothing. The first end, from either
// side, runs the termination handler once, outside the queue's lock, with the channel that ended.
template <typename T>
class AsyncChannel {
public:
    using TerminationHandler = std::function<void(const AsyncChannel&)>;

    explicit AsyncChannel(TerminationHandler onTermination = {}) : m_onTermination(std::move(onTermination)) {}
    AsyncChannel(const AsyncChannel&) = delete;
    AsyncChannel& operator=(const AsyncChannel&) = delete;

    // False when the channel has ended and the value was dropped.
    bool push(T value)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_ended)
                return false;
            m_values.push_back(std::move(value));
        }
        m_ready.notify_one();
        return true;
    }

    // Waits for the next value; nothing once the channel has ended and is drained.
    std::optional<T> next()
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_values.empty() || m_ended; });
        return takeLocked();
    }

    // The next value if one is queued now.
    std::optional<T> tryNext()
    {
        std::lock_guard lock(m_mutex);
        return takeLocked();
    }

    // Ends the channel; values already queued stay for the consumer unless it drops them.
    void end() { finish(false); }
    // The consumer stops: queued values are dropped as well.
    void terminate() { finish(true); }

    bool ended() const
    {
        std::lock_guard lock(m_mutex);
        return m_ended;
    }

private:
    std::optional<T> takeLocked()
    {
        if (m_values.empty())
            return std::nullopt;
        T value = std::move(m_values.front());
        m_values.pop_front();
        return value;
    }

    void finish(bool dropQueued)
    {
        TerminationHandler handler;
        {
            std::lock_guard lock(m_mutex);
            if (dropQueued)
                m_values.clear();
            if (m_ended)
                return;
            m_ended = true;
            handler = std::move(m_onTermination);
        }
        m_ready.notify_all();
        if (handler)
            handler(*this);
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<T> m_values;
    bool m_ended = false;
    TerminationHandler m_onTermination;
};

}
