#pragma once

#include "capture/RecordingTimeline.h"
#include "model/Scheduler.h"

#include <functional>
#include <optional>

// Reports the recording's own time every 0.1 s of the scheduler while it runs. The time is read from
// the recording's timeline, not counted in ticks, so a busy machine that delays ticks never makes the
// timer fall behind what the file holds.
class RecordingClock {
public:
    RecordingClock(Scheduler& scheduler, const RecordingTimeline& timeline, std::function<void(double)> onTick);
    ~RecordingClock();
    RecordingClock(const RecordingClock&) = delete;
    RecordingClock& operator=(const RecordingClock&) = delete;

    // (Re)starts the ticks.
    void start();
    // Stops the ticks; a running clock reports the time it stopped at.
    void stop();
    void reset() { m_seconds = 0; }
    double seconds() const { return m_seconds; }

private:
    void tick();

    Scheduler& m_scheduler;
    const RecordingTimeline& m_timeline;
    std::function<void(double)> m_onTick;
    std::optional<Scheduler::TaskId> m_timer;
    double m_seconds = 0;
};
