#pragma once

#include <QtGlobal>

#include <optional>

// When each chunk of one record stream was captured, on the steady clock. A chunk's own estimate (the
// moment it was read, less its length) is late by however long the reading waited, so chunks are laid
// end to end and the estimate only corrects them: at once when it is earlier (the last ones were read
// late) or far later (the stream stopped and went on), and otherwise by the least lateness seen over a
// short stretch of several reads (a short loss, or a source whose clock runs slower than this machine's).
// One read is no measure: a source with large blocks fills the stretch in one, read late or not.
class CaptureTimes {
public:
    explicit CaptureTimes(int sampleRate) : m_sampleRate(sampleRate) {}

    // The capture time of the first frame of a chunk of that many frames, read at readUs.
    qint64 chunkStart(qint64 readUs, qint64 frames);
    void reset() { m_baseUs.reset(); }

    static constexpr qint64 gapUs = 200000;
    static constexpr qint64 stretchUs = 500000;
    static constexpr int stretchReads = 4;

private:
    qint64 nextUs() const;
    void restartAt(qint64 us);

    int m_sampleRate;
    // The next chunk follows on at m_baseUs plus the frames laid since.
    std::optional<qint64> m_baseUs;
    qint64 m_framesSinceBase = 0;
    qint64 m_leastLateUs = 0;
    qint64 m_stretchFrames = 0;
    int m_stretchReads = 0;
};
