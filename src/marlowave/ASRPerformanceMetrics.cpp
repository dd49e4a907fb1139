/*
 * Formats the metrics as a text of several lines, with times to three decimals and the other
 * figures to one.
 */
#include "ASRPerformanceMetrics.h"

#include "FormattedNumber.h"

namespace marlowave {

std::string ASRPerformanceMetrics::summary() const
{
    // A missing GPU figure prints as N/A, so it cannot be confused with a measured 0.0%.
    return "Performance Metrics:\n- Preprocessor: " + formattedNumber("%.3f", preprocessorTime) + "s\n- Encoder: "
        + formattedNumber("%.3f", encoderTime) + "s\n- Decoder: " + formattedNumber("%.3f", decoderTime) + "s\n- Total: "
        + formattedNumber("%.3f", totalProcessingTime) + "s\n- RTFx: " + formattedNumber("%.1f", rtfx) + "x real-time\n- Peak Memory: "
        + formattedNumber("%.1f", peakMemoryMB) + " MB\n- GPU Utilization: "
        + (gpuUtilization ? formattedNumber("%.1f", *gpuUtilization) + "%" : std::string("N/A"));
}

}
