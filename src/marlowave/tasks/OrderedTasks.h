#pragma once

#include "TaskThreads.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace marlowave {

// Tasks run side by side on a few threads, their results taken in the order the tasks were given, so
// that what follows sees the sequential order. At most twice as many tasks as threads wait at a time.
// With one thread, each task runs at once on the caller's thread. Take returns a status: empty on success,
// otherwise the failure that ends the taking.
template <typename Result>
class OrderedTasks {
public:
    explicit OrderedTasks(int threads)
        : m_limit(static_cast<std::size_t>(2 * std::max(threads, 1))), m_threads(threads > 1 ? threads : 0)
    {
    }

    // Then takes every finished result in order, and waits for the first ones while too many are waiting.
    template <typename Take>
    std::invoke_result_t<Take&, Result> submit(std::function<Result()> task, Take&& take)
    {
        auto packaged = std::make_shared<std::packaged_task<Result()>>(std::move(task));
        m_waiting.push_back(packaged->get_future());
        m_threads.submit([packaged] { (*packaged)(); });
        return takeUntil(m_limit - 1, take);
    }

    // Waits for every result left, in order; stops at the first failure take reports.
    template <typename Take>
    std::invoke_result_t<Take&, Result> finish(Take&& take)
    {
        return takeUntil(0, take);
    }

private:
    template <typename Take>
    std::invoke_result_t<Take&, Result> takeUntil(std::size_t keep, Take& take)
    {
        while (m_waiting.size() > keep ||
               (!m_waiting.empty() && m_waiting.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready)) {
            Result result = m_waiting.front().get();
            m_waiting.pop_front();
            if (auto failed = take(std::move(result)))
                return failed;
        }
        return {};
    }

    std::size_t m_limit;
    std::deque<std::future<Result>> m_waiting;
    // Declared last, so that it is destroyed first: no task outlives what it was given.
    TaskThreads m_threads;
};

}
