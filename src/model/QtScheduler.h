/*
 * Offers one-shot and repeating tasks, both set up by start() and cancelled through the id it
 * returns.
 */
#pragma once

#include "model/Scheduler.h"

#include <QHash>
#include <QObject>

class QTimer;

// Scheduler on Qt timers of the thread that owns it.
class QtScheduler : public QObject, public Scheduler {
public:
    explicit QtScheduler(QObject* parent = nullptr);

    TaskId schedule(std::chrono::milliseconds delay, Task task) override;
    TaskId repeat(std::chrono::milliseconds interval, Task task) override;
    void cancel(TaskId id) override;
    QDateTime now() const override;

private:
    TaskId start(std::chrono::milliseconds interval, bool once, Task task);

    // Counting starts at 1, so 0 names no task.
    TaskId m_nextId = 1;
    // Owned through their QObject parent, this scheduler.
    QHash<TaskId, QTimer*> m_timers;
};
