#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>

// Every timer and delay goes through this, so tests drive time with a fake clock instead of sleeping.
class Scheduler {
public:
    using Task = std::function<void()>;
    using TaskId = quint64;

    virtual ~Scheduler() = default;

    // Runs task once after delay on the main thread; returns an id for cancel().
    virtual TaskId schedule(std::chrono::milliseconds delay, Task task) = 0;
    // Runs task every interval until cancelled.
    virtual TaskId repeat(std::chrono::milliseconds interval, Task task) = 0;
    virtual void cancel(TaskId id) = 0;
    virtual QDateTime now() const = 0;

    // The process-wide scheduler backed by Qt timers.
    static Scheduler& system();
};
