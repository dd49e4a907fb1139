/*
 * Repeats a scheduler task that reads the timeline and passes the time on in seconds: 1500000
 * microseconds are reported as 1.5.
 */
#include "RecordingClock.h"

RecordingClock::RecordingClock(Scheduler& scheduler, const RecordingTimeline& timeline,
                               std::function<void(double)> onTick)
    : m_scheduler(scheduler), m_timeline(timeline), m_onTick(std::move(onTick))
{
}

RecordingClock::~RecordingClock()
{
    if (m_timer)
        m_scheduler.cancel(*m_timer);
}

void RecordingClock::start()
{
    // A second start replaces the old task, which would otherwise keep ticking beside the new one.
    if (m_timer)
        m_scheduler.cancel(*m_timer);
    m_timer = m_scheduler.repeat(std::chrono::milliseconds(100), [this] { tick(); });
}

void RecordingClock::stop()
{
    if (!m_timer)
        return;
    m_scheduler.cancel(*m_timer);
    m_timer.reset();
    // One last reading, since up to a tick's length may have passed since the previous report.
    tick();
}

void RecordingClock::tick()
{
    m_seconds = double(m_timeline.now()) / 1e6;
    m_onTick(m_seconds);
}
