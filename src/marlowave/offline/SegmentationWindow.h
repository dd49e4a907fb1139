#pragma once

#include "marlowave/StreamingAudioSampleSource.h"

#include <cstdint>
#include <vector>

namespace marlowave {

// The samples of the current window, zero past the end of the audio. A window that directly follows
// an overlapping one keeps the shared part and reads only its new samples.
class SegmentationWindow {
public:
    SegmentationWindow(std::int64_t windowSamples, std::int64_t stepSamples) : m_buffer(static_cast<std::size_t>(windowSamples)), m_step(stepSamples) {}

    void fill(const StreamingAudioSampleSource& source, std::int64_t start);
    const std::vector<float>& samples() const { return m_buffer; }

private:
    void fillFully(const StreamingAudioSampleSource& source, std::int64_t start);

    std::vector<float> m_buffer;
    std::int64_t m_step;
    std::int64_t m_previousStart = 0;
    bool m_empty = true;
};

}
