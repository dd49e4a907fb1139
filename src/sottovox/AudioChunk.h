#pragma once

#include <cstdint>
#include <vector>

namespace sottovox {

// One piece of a recording: its samples and where they start in the whole.
struct AudioChunk {
    std::int64_t seekOffsetIndex = 0;
    std::vector<float> audioSamples;
};

} // namespace sottovox
