#include "ASRPerformanceMetrics.h"

#include <cstdio>

namespace marlowave {

namespace {

std::string formatted(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}

std::string ASRPerformanceMetrics::summary() const
{
    return "Performance Metrics:\n- Preprocessor: " + formatted("%.3f", preprocessorTime) + "s\n- Encoder: "
        + formatted("%.3f", encoderTime) + "s\n- Decoder: " + formatted("%.3f", decoderTime) + "s\n- Total: "
        + formatted("%.3f", totalProcessingTime) + "s\n- RTFx: " + formatted("%.1f", rtfx) + "x real-time\n- Peak Memory: "
        + formatted("%.1f", peakMemoryMB) + " MB\n- GPU Utilization: "
        + (gpuUtilization ? formatted("%.1f", *gpuUtilization) + "%" : std::string("N/A"));
}

}
