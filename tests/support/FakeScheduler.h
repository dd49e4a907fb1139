#pragma once

#include "model/Scheduler.h"

#include <map>

// A clock that moves only when a test advances it; due tasks run in time order.
class FakeScheduler : public Scheduler {
public:
    explicit FakeScheduler(QDateTime start = QDateTime(QDate(2026, 1, 15), QTime(10, 0)));

    TaskId schedule(std::chrono::milliseconds delay, Task task) override;
    TaskId repeat(std::chrono::milliseconds interval, Task task) override;
    void cancel(TaskId id) override;
    QDateTime now() const override;

    void advance(std::chrono::milliseconds by);
    int pendingCount() const { return int(m_tasks.size()); }

private:
    struct Entry {
        qint64 dueMs;
        qint64 intervalMs; // 0 for one-shot tasks
        Task task;
    };

    QDateTime m_start;
    qint64 m_elapsedMs = 0;
    TaskId m_nextId = 1;
    std::map<TaskId, Entry> m_tasks;
};
