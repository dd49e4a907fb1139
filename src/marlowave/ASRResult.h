#pragma once

#include "ASRPerformanceMetrics.h"
#include "TokenTiming.h"

#include <optional>
#include <string>
#include <vector>

namespace marlowave {

struct ASRResult {
    std::string text;
    float confidence = 0;
    double duration = 0;
    double processingTime = 0;
    std::optional<std::vector<TokenTiming>> tokenTimings;
    std::optional<ASRPerformanceMetrics> performanceMetrics;

    // Seconds of audio per second of work, in single precision as callers compare it.
    float rtfx() const { return float(duration) / float(processingTime); }
};

}
