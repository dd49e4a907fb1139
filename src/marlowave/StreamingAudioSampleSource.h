#pragma once

#include <cstdint>

namespace marlowave {

// Random access by index to a long run of mono float samples.
class StreamingAudioSampleSource {
public:
    virtual ~StreamingAudioSampleSource() = default;
    virtual std::int64_t sampleCount() const = 0;
    // Copies up to `count` samples from `offset` (a negative offset counts as 0) into `destination`;
    // elements past the end of the source are left untouched.
    virtual void copySamples(float* destination, std::int64_t offset, std::int64_t count) const = 0;

protected:
    static void copyRange(const float* samples, std::int64_t sampleCount, float* destination, std::int64_t offset,
                          std::int64_t count);
};

}
