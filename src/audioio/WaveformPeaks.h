#pragma once

#include <cstdint>
#include <vector>

namespace audioio {

// A waveform drawn at a fixed number of buckets a second: per bucket the lowest and highest sample,
// scaled to -127..127, stored as min/max pairs.
struct WaveformPeaks {
    // Fine enough for about two seconds across a wide window, small enough to keep 1.44 MB an hour.
    static constexpr int defaultPeaksPerSecond = 200;

    int peaksPerSecond = defaultPeaksPerSecond;
    std::vector<std::int8_t> pairs;

    std::size_t count() const { return pairs.size() / 2; }
    std::int8_t low(std::size_t bucket) const { return pairs[2 * bucket]; }
    std::int8_t high(std::size_t bucket) const { return pairs[2 * bucket + 1]; }
    double seconds() const { return peaksPerSecond > 0 ? double(count()) / peaksPerSecond : 0.0; }
};

} // namespace audioio
