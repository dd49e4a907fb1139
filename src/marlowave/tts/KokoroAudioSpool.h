#pragma once

#include "marlowave/Result.h"

#include <cstddef>
#include <string>
#include <vector>

namespace marlowave {

// A synthesis's chunk audio kept in a scratch file while the chunks arrive, then written as the WAV the
// in-memory pipeline makes of the same chunks: joined with their pauses and crossfades, normalised by
// the joined audio's peak, each chunk sped up or slowed, and written at full scale. Memory stays about
// one chunk whatever the length of the text.
class KokoroAudioSpool {
public:
    explicit KokoroAudioSpool(std::string scratchPath);
    ~KokoroAudioSpool();
    KokoroAudioSpool(const KokoroAudioSpool&) = delete;
    KokoroAudioSpool& operator=(const KokoroAudioSpool&) = delete;

    Status add(const std::vector<float>& samples, int pauseAfterMs);
    // The WAV file at `path`; the samples each chunk contributes, in order, go to `sampleCounts`.
    Status write(const std::string& path, float speed, std::vector<std::size_t>& sampleCounts) const;

private:
    template <typename Sink>
    Status forEachJoined(Sink&& sink) const;
    template <typename Sink>
    Status forEachChunk(Sink&& sink) const;

    std::string m_path;
    std::vector<std::size_t> m_lengths;
    std::vector<int> m_pauses;
};

}
