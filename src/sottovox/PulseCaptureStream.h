/*
 * Declares a capture stream that owns its server connection, its record stream and the samples not
 * yet handed over. Callers get one from open, which returns it connected but still paused.
 */
#pragma once

#include "CaptureBackend.h"
#include "PulseConnection.h"

#include <memory>
#include <string>
#include <vector>

// A pointer is all that is needed here, so the PulseAudio headers are not included.
struct pa_stream;

namespace sottovox {

// One record stream; hands the handler buffers of exactly the asked frame count.
class PulseCaptureStream : public CaptureStream {
public:
    static Result<std::unique_ptr<CaptureStream>, WhisperError> open(std::optional<std::uint32_t> device,
                                                                     std::uint32_t bufferFrames,
                                                                     CaptureBackend::BufferHandler handler);
    ~PulseCaptureStream() override;

    CaptureFormat format() const override { return CaptureFormat{16000, 1}; }
    std::optional<WhisperError> start() override;
    void pause() override;

private:
    PulseCaptureStream(std::unique_ptr<PulseConnection> connection, std::uint32_t bufferFrames,
                       CaptureBackend::BufferHandler handler);
    std::optional<WhisperError> connect(std::optional<std::uint32_t> device);
    std::optional<WhisperError> cork(bool paused);
    static void onReadable(pa_stream* stream, std::size_t bytes, void* self);
    void deliver(const float* samples, std::size_t count);

    std::unique_ptr<PulseConnection> m_connection;
    // Null until connect creates it. start and pause rely on it being set, which holds for a
    // stream returned by open.
    pa_stream* m_stream = nullptr;
    std::size_t m_bufferFrames;
    CaptureBackend::BufferHandler m_handler;
    // Holds fewer than m_bufferFrames samples between callbacks; a remainder left at a pause
    // begins the first buffer after the next start.
    std::vector<float> m_pending;
};

} // namespace sottovox
