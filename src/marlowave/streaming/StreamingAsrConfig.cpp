/*
 * Holds the preset stream configurations, builds custom ones and checks that durations can be
 * turned into sample windows.
 */
#include "StreamingAsrConfig.h"

#include <algorithm>
#include <cmath>

namespace marlowave {
namespace {

// Positions are 64-bit sample indices; a day of audio per window part leaves them plenty of room.
constexpr double longestSeconds = 86400.0;

// The upper bound also keeps the later conversion to a 64-bit sample count within range.
bool usable(double seconds, double least)
{
    return std::isfinite(seconds) && seconds >= least && seconds <= longestSeconds;
}

}

const StreamingAsrConfig StreamingAsrConfig::longContext{15.0, 2.0, 10.0, 2.0, 10.0, 0.85};
const StreamingAsrConfig StreamingAsrConfig::shortContext{11.0, 1.0, 2.0, 2.0, 10.0, 0.8};

StreamingAsrConfig StreamingAsrConfig::custom(double chunkSeconds, double confirmationThreshold)
{
    // The hypothesis chunk is half the chunk but at most one second: 1.5 gives 0.75, 11 gives 1.
    return {chunkSeconds, std::min(0.5 * chunkSeconds, 1.0), 10.0, 2.0, 10.0, confirmationThreshold};
}

StreamingAsrConfig StreamingAsrConfig::customThresholdFirst(double confirmationThreshold, double chunkSeconds)
{
    return custom(chunkSeconds, confirmationThreshold);
}

std::optional<std::string> StreamingAsrConfig::problem() const
{
    // usable comes first so that a NaN or huge value is never cast to an integer. A positive chunk
    // can still be too short: 0.00005 s is 0.8 samples, which truncates to 0.
    if (!usable(chunkSeconds, 0) || chunkSamples() < 1)
        return "chunkSeconds must be at least one sample long and at most a day, not " + std::to_string(chunkSeconds);
    if (!usable(leftContextSeconds, 0))
        return "leftContextSeconds must be between zero and a day, not " + std::to_string(leftContextSeconds);
    if (!usable(rightContextSeconds, 0))
        return "rightContextSeconds must be between zero and a day, not " + std::to_string(rightContextSeconds);
    return std::nullopt;
}

}
