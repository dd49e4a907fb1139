/*
 * Keeps a stopped recording open until the awaited tracks have delivered sound up to the stop
 * moment. begin() arms the wait, then arrived() and ended() strike tracks off. The last track,
 * cut() or the ceiling timer leads to complete(), which runs the callback.
 */
#include "capture/RecordingTail.h"

#include <algorithm>
#include <chrono>
#include <utility>

RecordingTail::~RecordingTail()
{
    if (m_ceiling)
        m_scheduler.cancel(*m_ceiling);
}

void RecordingTail::begin(qint64 endUs, const QSet<int>& tracks, qint64 waitUs, std::function<void()> done)
{
    cut();
    m_endUs = endUs;
    m_waiting = tracks;
    m_done = std::move(done);
    if (m_waiting.isEmpty())
        return complete();
    m_ceiling = m_scheduler.schedule(std::chrono::milliseconds((waitUs + marginUs) / 1000), [this] {
        // This task has already fired, so its id is dropped before complete() could cancel it.
        m_ceiling.reset();
        complete();
    });
}

qint64 RecordingTail::framesBefore(qint64 atUs, qint64 frames, int sampleRate) const
{
    if (!isWaiting())
        return frames;
    // A chunk starting 10000 us before the end at 48000 Hz keeps 480 frames; one starting after it
    // keeps 0.
    return std::clamp<qint64>((m_endUs - atUs) * sampleRate / 1000000, 0, frames);
}

void RecordingTail::arrived(int track, qint64 chunkEndUs)
{
    if (isWaiting() && chunkEndUs >= m_endUs)
        ended(track);
}

void RecordingTail::ended(int track)
{
    if (!isWaiting() || !m_waiting.remove(track) || !m_waiting.isEmpty())
        return;
    complete();
}

void RecordingTail::cut()
{
    if (isWaiting())
        complete();
}

void RecordingTail::complete()
{
    if (m_ceiling)
        m_scheduler.cancel(*std::exchange(m_ceiling, std::nullopt));
    m_waiting.clear();
    // m_done is emptied before the call, so the callback sees isWaiting() false and may call
    // begin() again.
    std::exchange(m_done, nullptr)();
}
