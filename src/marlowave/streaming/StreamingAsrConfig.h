#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace marlowave {

// How a live stream is cut into windows: a centre chunk with audio before and after it, and when a
// window's text may be promoted to confirmed. All durations in seconds.
struct StreamingAsrConfig {
    double chunkSeconds = 11.0;
    double hypothesisChunkSeconds = 1.0; // carried along; the manager never reads it
    double leftContextSeconds = 2.0;
    double rightContextSeconds = 2.0;
    double minContextForConfirmation = 10.0;
    double confirmationThreshold = 0.8;

    static const StreamingAsrConfig longContext;
    static const StreamingAsrConfig shortContext;
    static StreamingAsrConfig custom(double chunkSeconds, double confirmationThreshold);
    // The same record with the two values given the other way round.
    static StreamingAsrConfig customThresholdFirst(double confirmationThreshold, double chunkSeconds);

    // Seconds as 16 kHz samples, truncated toward zero, as the windowing counts them.
    static std::int64_t samples(double seconds) { return std::int64_t(seconds * 16000.0); }
    std::int64_t chunkSamples() const { return samples(chunkSeconds); }
    std::int64_t leftContextSamples() const { return samples(leftContextSeconds); }
    std::int64_t rightContextSamples() const { return samples(rightContextSeconds); }

    // Why windows cannot be cut with these durations, or nothing when they can.
    std::optional<std::string> problem() const;

    bool operator==(const StreamingAsrConfig&) const = default;
};

}
