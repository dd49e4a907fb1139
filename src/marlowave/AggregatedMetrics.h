#pragma once

#include <cstdint>
#include <string>

namespace marlowave {

// A summary of the runs a performance monitor measured.
struct AggregatedMetrics {
    float averageRTFx = 0;
    double averageProcessingTime = 0;
    float maxMemoryMB = 0;
    std::int64_t sampleCount = 0;

    std::string summary() const;
};

}
