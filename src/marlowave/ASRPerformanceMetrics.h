/*
 * Plain record of timings, speed and memory that start at zero, with an optional GPU figure.
 */
#pragma once

#include <optional>
#include <string>

namespace marlowave {

struct ASRPerformanceMetrics {
    double preprocessorTime = 0;
    double encoderTime = 0;
    double decoderTime = 0;
    double totalProcessingTime = 0;
    float rtfx = 0;
    float peakMemoryMB = 0;
    std::optional<float> gpuUtilization;

    std::string summary() const;
};

}
