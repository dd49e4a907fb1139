/*
 * Serves samples from a vector through the streaming source interface. The vector is moved into
 * the object, which then owns the samples.
 */
#pragma once

#include "StreamingAudioSampleSource.h"

#include <vector>

namespace marlowave {

// A sample source over samples already in memory.
class ArrayAudioSampleSource : public StreamingAudioSampleSource {
public:
    explicit ArrayAudioSampleSource(std::vector<float> samples) : m_samples(std::move(samples)) {}

    std::int64_t sampleCount() const override { return static_cast<std::int64_t>(m_samples.size()); }
    void copySamples(float* destination, std::int64_t offset, std::int64_t count) const override
    {
        // The total length goes along because the raw pointer does not carry it.
        copyRange(m_samples.data(), sampleCount(), destination, offset, count);
    }

private:
    std::vector<float> m_samples;
};

}
