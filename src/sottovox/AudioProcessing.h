/*
 * Lets callers run live capture and read its samples and energy levels without knowing the
 * implementation. Starting or resuming hands over a callback that receives sample buffers, while
 * the stores can be read separately.
 */
#pragma once

#include "WhisperError.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace sottovox {

// What the pipeline asks of an audio processor: the live-capture side and its stores.
class AudioProcessing {
public:
    using SampleCallback = std::function<void(const std::vector<float>&)>;

    virtual ~AudioProcessing() = default;
    virtual std::vector<float> audioSamples() const = 0;
    // Drops older samples, so that at most the last count remain.
    virtual void keepLastSamples(std::int64_t count) = 0;
    virtual std::vector<float> relativeEnergyLevels() const = 0;
    virtual std::int64_t relativeEnergyWindow() const = 0;
    virtual void setRelativeEnergyWindow(std::int64_t window) = 0;
    // An empty return means success; a failure comes back as the error value.
    virtual std::optional<WhisperError> startLiveCapture(std::optional<std::uint32_t> inputDevice,
                                                         SampleCallback callback) = 0;
    virtual void pauseCapture() = 0;
    virtual void stopCapture() = 0;
    virtual std::optional<WhisperError> resumeCapture(std::optional<std::uint32_t> inputDevice,
                                                      SampleCallback callback) = 0;
};

} // namespace sottovox
