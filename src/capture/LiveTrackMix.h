#pragma once

#include <QtGlobal>

#include <deque>
#include <map>
#include <optional>
#include <span>
#include <vector>

// A recording's tracks (each already 16 kHz mono) mixed as the job's transcription hears them: the average
// of the tracks, each sample where its capture time puts it. A track that stops delivering (an application
// between two streams) or lags is silent once another is `waitSeconds` ahead of it, so one quiet track never
// holds the others' live text back; what it delivers later lands in its place if that is still to come and
// is dropped if it was handed on. A stretch no track has sound for (the recording paused) is left out.
class LiveTrackMix {
public:
    static constexpr double waitSeconds = 0.5;
    // A block this close to where its track's last one ended follows on from it: capture times jitter, and
    // a resampler holds back a varying few tens of milliseconds.
    static constexpr double slackSeconds = 0.1;

    // Samples of one track, the first captured at captureUs on the steady clock every track shares.
    void add(int track, qint64 captureUs, std::span<const float> samples);
    // What every track has delivered, mixed, and the lead of a track the others are too far behind.
    std::vector<float> take();
    // Everything that waits, the tracks that ran short silent.
    std::vector<float> drain();
    // Forgets what waits (the reader skipped past it).
    void clear();

private:
    // Positions count samples at 16 kHz from the first capture time the mix saw.
    struct Piece {
        qint64 at = 0;
        std::vector<float> samples;
        qint64 end() const { return at + qint64(samples.size()); }
    };
    struct Track {
        std::deque<Piece> pieces;
        // Where its last delivered sample ends, handed on or not.
        std::optional<qint64> end;
    };
    struct Run {
        qint64 from = 0;
        qint64 to = 0;
        std::size_t offset = 0;
    };

    qint64 position(qint64 captureUs);
    std::vector<Run> soundedRuns(qint64 from, qint64 to) const;
    std::vector<float> mixUntil(qint64 to);
    void forgetBefore(qint64 to);

    std::map<int, Track> m_tracks;
    std::optional<qint64> m_originUs;
    // Everything before this was handed on.
    std::optional<qint64> m_handedOn;
};
