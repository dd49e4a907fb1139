/*
 * Runs each task from a QTimer of its own, kept in m_timers under the id handed to the caller. A
 * one-shot entry is dropped as it fires; a repeating one stays until cancel().
 */
#include "model/QtScheduler.h"

#include <QTimer>

QtScheduler::QtScheduler(QObject* parent) : QObject(parent) {}

Scheduler::TaskId QtScheduler::schedule(std::chrono::milliseconds delay, Task task)
{
    return start(delay, true, std::move(task));
}

Scheduler::TaskId QtScheduler::repeat(std::chrono::milliseconds interval, Task task)
{
    return start(interval, false, std::move(task));
}

Scheduler::TaskId QtScheduler::start(std::chrono::milliseconds interval, bool once, Task task)
{
    const TaskId id = m_nextId++;
    auto* timer = new QTimer(this);
    timer->setSingleShot(once);
    timer->setInterval(interval);
    connect(timer, &QTimer::timeout, this, [this, id, once, task = std::move(task)] {
        // Dropped first, so the id is already gone while the task runs.
        if (once)
            cancel(id);
        task();
    });
    m_timers.insert(id, timer);
    timer->start();
    return id;
}

void QtScheduler::cancel(TaskId id)
{
    if (QTimer* timer = m_timers.take(id)) {
        timer->stop();
        // cancel() can run inside this timer's own timeout, where deleting it at once would
        // destroy the running task.
        timer->deleteLater();
    }
}

QDateTime QtScheduler::now() const
{
    return QDateTime::currentDateTime();
}

Scheduler& Scheduler::system()
{
    static QtScheduler* instance = new QtScheduler;
    return *instance;
}
