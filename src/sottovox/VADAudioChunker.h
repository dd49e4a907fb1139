#pragma once

#include "AudioChunking.h"
#include "VoiceActivityDetector.h"

#include <memory>

namespace sottovox {

// Cuts long audio where the detector finds the longest silence in the second half of each allowed span.
class VADAudioChunker : public AudioChunking {
public:
    // Without a detector, the default energy detector (16 kHz, 0.1 s frames, threshold 0.02).
    explicit VADAudioChunker(std::int64_t windowPadding = 16000, std::shared_ptr<VoiceActivityDetector> vad = nullptr);

    std::int64_t windowPadding() const { return m_windowPadding; }
    const std::shared_ptr<VoiceActivityDetector>& vad() const { return m_vad; }

    // A cut inside [start, end]: the middle of the longest silence of [mid, end), or end without one.
    std::int64_t findSplitPoint(const std::vector<float>& samples, std::int64_t start, std::int64_t end) const;
    // Chunks in order, none longer than maxChunkLength. Clip ranges are clamped to the samples first,
    // so a clip before the start or past the end of the audio never reads outside it.
    Result<std::vector<AudioChunk>, WhisperError> splitAudio(const std::vector<float>& samples,
                                                             std::int64_t maxChunkLength,
                                                             const std::optional<DecodingOptions>& options) override;

private:
    std::int64_t m_windowPadding;
    std::shared_ptr<VoiceActivityDetector> m_vad;
};

} // namespace sottovox
