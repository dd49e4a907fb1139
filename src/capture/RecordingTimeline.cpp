/*
 * Turns steady-clock moments into recording time by subtracting the origin and the summed length
 * of finished pauses.
 */
#include "RecordingTimeline.h"

#include <algorithm>
#include <chrono>

qint64 RecordingTimeline::steadyNowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RecordingTimeline::start(qint64 atUs)
{
    m_originUs = atUs;
    m_pausedUs = 0;
    m_pauseStartUs.reset();
}

void RecordingTimeline::pause(qint64 atUs)
{
    if (!m_pauseStartUs)
        m_pauseStartUs = atUs;
}

void RecordingTimeline::resume(qint64 atUs)
{
    if (!m_pauseStartUs)
        return;
    // Started at 1000, paused at 4000 and resumed at 6000, the clock gives 7000 - 1000 - 2000 =
    // 4000 at 7000.
    m_pausedUs += std::max<qint64>(0, atUs - *m_pauseStartUs);
    m_pauseStartUs.reset();
}

qint64 RecordingTimeline::at(qint64 steadyUs) const
{
    // Moments before the pause keep their own time even when asked about during it.
    const qint64 moment = m_pauseStartUs ? std::min(steadyUs, *m_pauseStartUs) : steadyUs;
    return moment - m_originUs - m_pausedUs;
}
