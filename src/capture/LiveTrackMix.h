#pragma once

#include <deque>
#include <map>
#include <span>
#include <vector>

// A recording's tracks (each already 16 kHz mono) mixed as the job's transcription hears them: the average
// of the tracks. A track that stops delivering (an application between two streams) is silent once another
// is `waitSeconds` ahead of it, so one quiet track never holds the others' live text back.
class LiveTrackMix {
public:
    static constexpr double waitSeconds = 0.5;

    void add(int track, std::span<const float> samples);
    // What every track has delivered, mixed, and the lead of a track the others are too far behind.
    std::vector<float> take();
    // Everything that waits, the tracks that ran short silent.
    std::vector<float> drain();
    // Forgets what waits (the reader skipped past it).
    void clear();

private:
    std::vector<float> mix(std::size_t count);

    std::map<int, std::deque<float>> m_pending;
};
