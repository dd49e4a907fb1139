/*
 * Dates chunks by counting frames from a base time, and moves that base when the read times no
 * longer fit it.
 */
#include "CaptureTimes.h"

#include <algorithm>

qint64 CaptureTimes::chunkStart(qint64 readUs, qint64 frames)
{
    const qint64 estimate = readUs - frames * 1000000 / m_sampleRate;
    if (!m_baseUs || estimate < nextUs() || estimate > nextUs() + gapUs) {
        restartAt(estimate);
    } else {
        m_leastLateUs = std::min(m_leastLateUs, estimate - nextUs());
        m_stretchFrames += frames;
        ++m_stretchReads;
        // If the least lateness over the stretch was 3000 µs, this chunk starts 3000 µs later than
        // the frame count alone would put it.
        if (m_stretchReads >= stretchReads && m_stretchFrames * 1000000 >= stretchUs * m_sampleRate)
            restartAt(nextUs() + m_leastLateUs);
    }
    const qint64 start = nextUs();
    m_framesSinceBase += frames;
    return start;
}

qint64 CaptureTimes::nextUs() const
{
    return *m_baseUs + m_framesSinceBase * 1000000 / m_sampleRate;
}

void CaptureTimes::restartAt(qint64 us)
{
    m_baseUs = us;
    m_framesSinceBase = 0;
    m_leastLateUs = gapUs;
    m_stretchFrames = 0;
    m_stretchReads = 0;
}
