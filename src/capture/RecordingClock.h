#pragma once

#include "model/Scheduler.h"

#include <functional>
#include <optional>

// Counts recording time in 0.1 s ticks of the scheduler, not wall-clock time, and reports each tick.
class RecordingClock {
public:
    RecordingClock(Scheduler& scheduler, std::function<void(double)> onTick);
    ~RecordingClock();
    RecordingClock(const RecordingClock&) = delete;
    RecordingClock& operator=(const RecordingClock&) = delete;

    // (Re)starts the ticks; the count goes on from where it stood.
    void start();
    void stop();
    void reset() { m_seconds = 0; }
    double seconds() const { return m_seconds; }

private:
    Scheduler& m_scheduler;
    std::function<void(double)> m_onTick;
    std::optional<Scheduler::TaskId> m_timer;
    double m_seconds = 0;
};
