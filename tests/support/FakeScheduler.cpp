/*
 * Keeps tasks in a map by id, with due times in milliseconds since the start, and runs them on the
 * caller's thread inside advance. Nothing runs at the moment it is scheduled, not even with a
 * delay of 0.
 */
#include "FakeScheduler.h"

FakeScheduler::FakeScheduler(QDateTime start) : m_start(std::move(start)) {}

Scheduler::TaskId FakeScheduler::schedule(std::chrono::milliseconds delay, Task task)
{
    const TaskId id = m_nextId++;
    m_tasks[id] = {m_elapsedMs + delay.count(), 0, std::move(task)};
    return id;
}

Scheduler::TaskId FakeScheduler::repeat(std::chrono::milliseconds interval, Task task)
{
    const TaskId id = m_nextId++;
    m_tasks[id] = {m_elapsedMs + interval.count(), interval.count(), std::move(task)};
    return id;
}

void FakeScheduler::cancel(TaskId id)
{
    m_tasks.erase(id);
}

QDateTime FakeScheduler::now() const
{
    return m_start.addMSecs(m_elapsedMs);
}

void FakeScheduler::advance(std::chrono::milliseconds by)
{
    const qint64 target = m_elapsedMs + by.count();
    for (;;) {
        auto next = m_tasks.end();
        // The strict comparison lets the lowest id, the one scheduled first, win among equal due
        // times.
        for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it)
            if (it->second.dueMs <= target && (next == m_tasks.end() || it->second.dueMs < next->second.dueMs))
                next = it;
        if (next == m_tasks.end())
            break;
        m_elapsedMs = next->second.dueMs;
        // The task is copied and its entry moved on or erased before it runs, so it may cancel
        // itself or schedule more. A repeat of 100 ms advanced by 250 runs at 100 and 200 and is
        // next due at 300.
        Task task = next->second.task;
        if (next->second.intervalMs > 0)
            next->second.dueMs += next->second.intervalMs;
        else
            m_tasks.erase(next);
        task();
    }
    m_elapsedMs = target;
}
