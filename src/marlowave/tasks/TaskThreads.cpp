/*
 * Runs queued functions first in, first out on worker threads that sleep on one condition variable
 * until a task or a stop request arrives.
 */
#include "TaskThreads.h"

namespace marlowave {

TaskThreads::TaskThreads(int count)
{
    for (int i = 0; i < count; ++i)
        m_threads.emplace_back([this](std::stop_token stop) { work(stop); });
}

TaskThreads::~TaskThreads()
{
    {
        // Cleared before the stop request, because the wait still hands out a queued task after a
        // stop.
        std::lock_guard lock(m_mutex);
        m_tasks.clear();
    }
    for (std::jthread& thread : m_threads)
        thread.request_stop();
}

void TaskThreads::submit(std::function<void()> task)
{
    if (m_threads.empty()) {
        task();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_ready.notify_one();
}

void TaskThreads::work(std::stop_token stop)
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            if (!m_ready.wait(lock, stop, [this] { return !m_tasks.empty(); }))
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Runs with the mutex released, so others can submit and take tasks meanwhile.
        task();
    }
}

}
