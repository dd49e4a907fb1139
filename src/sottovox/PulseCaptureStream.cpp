/*
 * Records from one PulseAudio source and hands out buffers of a fixed size. open builds the
 * object, connects a corked stream and waits until it is ready; audio flows once start uncorks it.
 * The event thread then calls onReadable, which drains the waiting fragments, and deliver regroups
 * their samples in m_pending until a full buffer can go to the handler. Other threads take the
 * connection's lock, while the callbacks already run under it.
 */
#include "PulseCaptureStream.h"

#include <pulse/pulseaudio.h>

namespace sottovox {

PulseCaptureStream::PulseCaptureStream(std::unique_ptr<PulseConnection> connection, std::uint32_t bufferFrames,
                                       CaptureBackend::BufferHandler handler)
    : m_connection(std::move(connection)), m_bufferFrames(bufferFrames), m_handler(std::move(handler))
{
    // clear() keeps this capacity, so deliver does not allocate while recording.
    m_pending.reserve(m_bufferFrames);
}

Result<std::unique_ptr<CaptureStream>, WhisperError> PulseCaptureStream::open(std::optional<std::uint32_t> device,
                                                                              std::uint32_t bufferFrames,
                                                                              CaptureBackend::BufferHandler handler)
{
    auto connection = PulseConnection::connect();
    if (!connection)
        return connection.error();
    // Owned before it connects, so a failed connect releases whatever was set up through the
    // destructor.
    std::unique_ptr<PulseCaptureStream> stream(
        new PulseCaptureStream(std::move(connection.value()), bufferFrames, std::move(handler)));
    if (auto error = stream->connect(device))
        return *error;
    return std::unique_ptr<CaptureStream>(std::move(stream));
}

std::optional<WhisperError> PulseCaptureStream::connect(std::optional<std::uint32_t> device)
{
    PulseConnection::Lock lock(*m_connection);
    // Native-endian mono floats at 16 kHz, converted by the server; format() states the same rate
    // and channel count and must change with this.
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 16000, 1};
    m_stream = pa_stream_new(m_connection->context(), "Microphone", &spec, nullptr);
    if (!m_stream)
        return WhisperError(WhisperError::Kind::microphoneUnavailable,
                            "Unable to open a capture stream: " + m_connection->lastError());
    pa_stream_set_state_callback(
        m_stream, [](pa_stream*, void* loop) { PulseConnection::signal(loop); }, m_connection->mainloop());
    pa_stream_set_read_callback(m_stream, &PulseCaptureStream::onReadable, this);
    pa_buffer_attr attributes{};
    // The largest unsigned value asks the server for its own maximum.
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    // Counted in bytes: 1600 frames ask for 6400. Fragments may still arrive in other sizes, which
    // deliver evens out.
    attributes.fragsize = static_cast<std::uint32_t>(m_bufferFrames * sizeof(float));
    // The server accepts an index written as decimal text in place of a source name, and null
    // selects the default source.
    std::string source = device ? std::to_string(*device) : std::string();
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(m_stream, device ? source.c_str() : nullptr, &attributes, flags) < 0)
        return WhisperError(WhisperError::Kind::microphoneUnavailable,
                            "Unable to open a capture stream: " + m_connection->lastError());
    // The state is read before each wait, because a wakeup may come for another reason. Waiting
    // releases the lock so that the event thread can run.
    while (true) {
        pa_stream_state_t state = pa_stream_get_state(m_stream);
        if (state == PA_STREAM_READY)
            return std::nullopt;
        // Failed and terminated streams will not become ready, so without this check the loop
        // would wait forever.
        if (!PA_STREAM_IS_GOOD(state))
            return WhisperError(WhisperError::Kind::microphoneUnavailable,
                                "Unable to open a capture stream: " + m_connection->lastError());
        pa_threaded_mainloop_wait(m_connection->mainloop());
    }
}

PulseCaptureStream::~PulseCaptureStream()
{
    if (!m_stream)
        return;
    PulseConnection::Lock lock(*m_connection);
    // Callbacks are removed before disconnecting so the event thread cannot reach this object any
    // more. The lock ends with this body, before m_connection is destroyed and stops that thread.
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
}

// Waits for the server's answer, so it must not be called from the buffer handler: that runs on
// the event thread, which has to receive the answer.
std::optional<WhisperError> PulseCaptureStream::cork(bool paused)
{
    PulseConnection::Lock lock(*m_connection);
    pa_operation* operation = pa_stream_cork(
        m_stream, paused ? 1 : 0, [](pa_stream*, int, void* loop) { PulseConnection::signal(loop); },
        m_connection->mainloop());
    if (!operation)
        return WhisperError(WhisperError::Kind::microphoneUnavailable,
                            "Unable to start the capture stream: " + m_connection->lastError());
    m_connection->wait(operation);
    return std::nullopt;
}

std::optional<WhisperError> PulseCaptureStream::start()
{
    return cork(false);
}

void PulseCaptureStream::pause()
{
    cork(true);
}

void PulseCaptureStream::onReadable(pa_stream* stream, std::size_t, void* self)
{
    auto* capture = static_cast<PulseCaptureStream*>(self);
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        // Zero bytes means there is nothing to read, and then pa_stream_drop must not be called.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            return;
        // Null data with a nonzero size is a gap in the recording. It is dropped without being
        // delivered, so the samples around it become adjacent.
        if (data)
            capture->deliver(static_cast<const float*>(data), bytes / sizeof(float));
        pa_stream_drop(stream);
    }
}

// Carries a partial buffer over to the next fragment: with 1600 frames asked and fragments of
// 1000, the handler is first called 600 samples into the second, and 400 stay pending. The
// handler's pointer is into m_pending, which is reused after the call, so samples to be kept must
// be copied. The frame count must be at least 1.
void PulseCaptureStream::deliver(const float* samples, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        m_pending.push_back(samples[i]);
        if (m_pending.size() == m_bufferFrames) {
            m_handler(m_pending.data(), m_pending.size());
            m_pending.clear();
        }
    }
}

} // namespace sottovox
