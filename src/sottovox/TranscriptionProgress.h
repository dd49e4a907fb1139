#pragma once

#include "TranscriptionTimings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sottovox {

// What the per-token callback sees while a window is decoded.
struct TranscriptionProgress {
    TranscriptionTimings timings;
    std::string text;
    std::vector<std::int64_t> tokens;
    std::optional<float> temperature;
    std::optional<float> avgLogprob;
    std::optional<float> compressionRatio;
    std::int64_t windowId = 0;
};

} // namespace sottovox
