#pragma once

#include "CaptureBackend.h"

namespace sottovox {

// Microphone capture and input devices through the sound server's PulseAudio interface; the server
// converts to 16 kHz mono floats, so buffers need no converter of ours.
class PulseCaptureBackend : public CaptureBackend {
public:
    Result<std::unique_ptr<CaptureStream>, WhisperError> openStream(std::optional<std::uint32_t> device,
                                                                    std::uint32_t bufferFrames,
                                                                    BufferHandler handler) override;
    // Sources that record; the monitors of playback devices are left out.
    std::vector<AudioDevice> listInputDevices() override;
};

} // namespace sottovox
