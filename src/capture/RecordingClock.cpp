#include "RecordingClock.h"

RecordingClock::RecordingClock(Scheduler& scheduler, std::function<void(double)> onTick)
    : m_scheduler(scheduler), m_onTick(std::move(onTick))
{
}

RecordingClock::~RecordingClock()
{
    stop();
}

void RecordingClock::start()
{
    stop();
    m_timer = m_scheduler.repeat(std::chrono::milliseconds(100), [this] {
        m_seconds += 0.1;
        m_onTick(m_seconds);
    });
}

void RecordingClock::stop()
{
    if (m_timer)
        m_scheduler.cancel(*m_timer);
    m_timer.reset();
}
