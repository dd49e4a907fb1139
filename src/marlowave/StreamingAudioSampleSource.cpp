/*
 * Gives sources a shared, bounds-checked copy out of a block of samples in memory.
 */
#include "StreamingAudioSampleSource.h"

#include <algorithm>
#include <cstring>

namespace marlowave {

void StreamingAudioSampleSource::copyRange(const float* samples, std::int64_t sampleCount, float* destination,
                                           std::int64_t offset, std::int64_t count)
{
    if (count <= 0 || sampleCount <= 0)
        return;
    const std::int64_t start = std::max<std::int64_t>(offset, 0);
    if (start >= sampleCount)
        return;
    // Copying 5 from offset 8 of 10 samples moves 2; a negative offset becomes 0 without
    // shortening the count.
    const std::int64_t n = std::min(sampleCount - start, count);
    std::memmove(destination, samples + start, static_cast<size_t>(n) * sizeof(float));
}

}
