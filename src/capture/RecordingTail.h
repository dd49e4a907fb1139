#pragma once

#include "model/Scheduler.h"

#include <QSet>

#include <functional>
#include <optional>

// What the sources still hold at Stop. A source with a fixed latency of its own hands out its sound a block
// at a time, once the block is due, so up to a block of what was said before Stop comes after it. The
// recording takes each track's sound up to the stop moment before its file is finished, and waits for a
// track no longer than its stream's fragment and a margin, for a source that hands out nothing more.
class RecordingTail {
public:
    static constexpr qint64 marginUs = 1000000;

    explicit RecordingTail(Scheduler& scheduler) : m_scheduler(scheduler) {}
    ~RecordingTail();
    RecordingTail(const RecordingTail&) = delete;
    RecordingTail& operator=(const RecordingTail&) = delete;

    // Waits for the given tracks' sound to reach endUs on the recording's clock; done runs once, when every
    // track's sound has come or after waitUs and the margin.
    void begin(qint64 endUs, const QSet<int>& tracks, qint64 waitUs, std::function<void()> done);
    bool isWaiting() const { return bool(m_done); }
    // How many of a chunk's frames to record: all while no tail is awaited, else those before the end.
    qint64 framesBefore(qint64 atUs, qint64 frames, int sampleRate) const;
    // A track's chunk ending at endUs was recorded; the track is complete once a chunk reaches the end.
    void arrived(int track, qint64 chunkEndUs);
    // Nothing more comes from this track (its stream ended).
    void ended(int track);
    // Finishes at once with what came.
    void cut();

private:
    void complete();

    Scheduler& m_scheduler;
    std::optional<Scheduler::TaskId> m_ceiling;
    qint64 m_endUs = 0;
    QSet<int> m_waiting;
    std::function<void()> m_done;
};
