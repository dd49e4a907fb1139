#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace sottovox {

// Frame-by-frame voice activity over 16 kHz mono samples; subclasses decide what a voiced frame is.
// Frame i starts at i × frameLengthSamples; its analysis window reaches frameOverlapSamples further.
class VoiceActivityDetector {
public:
    using Range = std::pair<std::int64_t, std::int64_t>;

    VoiceActivityDetector(std::int64_t sampleRate, std::int64_t frameLengthSamples, std::int64_t frameOverlapSamples)
        : m_sampleRate(sampleRate), m_frameLengthSamples(frameLengthSamples), m_frameOverlapSamples(frameOverlapSamples)
    {
    }
    virtual ~VoiceActivityDetector() = default;

    std::int64_t sampleRate() const { return m_sampleRate; }
    std::int64_t frameLengthSamples() const { return m_frameLengthSamples; }
    std::int64_t frameOverlapSamples() const { return m_frameOverlapSamples; }

    // One flag per frame, ⌈N / frame length⌉ of them.
    virtual std::vector<bool> voiceActivity(const std::vector<float>& samples) const = 0;
    // Each run of voiced frames as one half-open sample range.
    std::vector<Range> activeSampleRanges(const std::vector<float>& samples) const;
    std::int64_t frameToSampleIndex(std::int64_t frame) const { return frame * m_frameLengthSamples; }
    float frameToSeconds(std::int64_t frame) const;
    // The first longest run of unvoiced frames, half-open; nothing when no frame is unvoiced.
    static std::optional<Range> longestSilence(const std::vector<bool>& flags);

private:
    std::int64_t m_sampleRate;
    std::int64_t m_frameLengthSamples;
    std::int64_t m_frameOverlapSamples;
};

} // namespace sottovox
