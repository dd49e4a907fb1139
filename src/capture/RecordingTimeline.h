#pragma once

#include <QtGlobal>

#include <optional>

// The recording's own clock over the steady clock: it runs from the start and stands still while the
// recording is paused. Every track is laid on it, so a stretch without sound stays in the file.
class RecordingTimeline {
public:
    static qint64 steadyNowUs();

    void start(qint64 atUs);
    void pause(qint64 atUs);
    void resume(qint64 atUs);
    // The recording time of a moment of the steady clock; a moment in a pause counts as its start.
    qint64 at(qint64 steadyUs) const;
    qint64 now() const { return at(steadyNowUs()); }

private:
    qint64 m_originUs = 0;
    qint64 m_pausedUs = 0;
    std::optional<qint64> m_pauseStartUs;
};
