#pragma once

#include "AudioDevice.h"
#include "Result.h"
#include "WhisperError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sottovox {

// The format a capture stream delivers: interleaved 32-bit floats.
struct CaptureFormat {
    double sampleRate = 16000;
    int channelCount = 1;
};

// One open capture stream (the "engine"). Destroying it stops it; no buffer arrives after that.
class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    virtual CaptureFormat format() const = 0;
    virtual std::optional<WhisperError> start() = 0;
    virtual void pause() = 0;
};

// Where microphone audio comes from: the sound server in the application, a fake in tests.
class CaptureBackend {
public:
    // Called on the backend's own thread, one buffer at a time, in order.
    using BufferHandler = std::function<void(const float* interleaved, std::size_t frames)>;

    virtual ~CaptureBackend() = default;
    // Opens a stream on the device (none: the default input) asking for buffers of `bufferFrames` frames.
    // The stream is opened paused; start() runs it.
    virtual Result<std::unique_ptr<CaptureStream>, WhisperError> openStream(std::optional<std::uint32_t> device,
                                                                            std::uint32_t bufferFrames,
                                                                            BufferHandler handler) = 0;
    virtual std::vector<AudioDevice> listInputDevices() = 0;
};

} // namespace sottovox
