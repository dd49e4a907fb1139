#pragma once

#include "Result.h"

#include <cstdint>

namespace marlowave {

// One stretch of speech, in seconds.
struct VadSegment {
    double startTime = 0.0;
    double endTime = 0.0;

    double duration() const { return endTime - startTime; }
    // The time times the rate, truncated toward zero; refused when that is not finite or overflows 64 bits.
    Result<std::int64_t> startSample(double sampleRate) const { return sampleAt(startTime, sampleRate); }
    Result<std::int64_t> endSample(double sampleRate) const { return sampleAt(endTime, sampleRate); }
    Result<std::int64_t> sampleCount(double sampleRate) const;

    static Result<std::int64_t> sampleAt(double seconds, double sampleRate);
};

}
