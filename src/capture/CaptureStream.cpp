#include "CaptureStream.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstring>

CaptureStream::CaptureStream(std::shared_ptr<PulseSession> session, Format format)
    : m_session(std::move(session)), m_format(format)
{
}

CaptureStream::~CaptureStream()
{
    stop();
}

Status CaptureStream::start(const QString& source, std::optional<uint32_t> sinkInput)
{
    stop();
    PulseSession::Lock lock(*m_session);
    m_pending.clear();
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, uint32_t(m_format.sampleRate), uint8_t(m_format.channels)};
    m_stream = pa_stream_new(m_session->context(), "Scrivora recording", &spec, nullptr);
    if (!m_stream)
        return m_session->error(QStringLiteral("Could not create a record stream"));
    if (sinkInput)
        pa_stream_set_monitor_stream(m_stream, *sinkInput);
    pa_stream_set_state_callback(m_stream, [](pa_stream*, void* loop) { PulseSession::signal(loop); },
                                 m_session->mainloop());
    pa_stream_set_read_callback(m_stream, onRead, this);
    // Small fragments keep the meter lively and the capture times close to the sound.
    pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1),
                        uint32_t(pa_usec_to_bytes(20000, &spec))};
    QByteArray device = source.toUtf8();
    if (pa_stream_connect_record(m_stream, device.isEmpty() ? nullptr : device.constData(), &attr,
                                 PA_STREAM_ADJUST_LATENCY) < 0) {
        AppError failed = m_session->error(QStringLiteral("Could not start the capture"));
        pa_stream_unref(m_stream);
        m_stream = nullptr;
        return failed;
    }
    for (;;) {
        pa_stream_state_t state = pa_stream_get_state(m_stream);
        if (state == PA_STREAM_READY)
            return std::nullopt;
        if (!PA_STREAM_IS_GOOD(state)) {
            AppError failed = m_session->error(QStringLiteral("Could not start the capture"));
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
            return failed;
        }
        pa_threaded_mainloop_wait(m_session->mainloop());
    }
}

void CaptureStream::stop()
{
    if (!m_stream)
        return;
    PulseSession::Lock lock(*m_session);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

void CaptureStream::onRead(pa_stream* stream, size_t, void* self)
{
    auto* capture = static_cast<CaptureStream*>(self);
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            return;
        if (data) {
            const auto* samples = static_cast<const float*>(data);
            capture->m_pending.append(QList<float>(samples, samples + bytes / sizeof(float)));
        }
        pa_stream_drop(stream);
    }
    capture->handOver();
}

void CaptureStream::handOver()
{
    const qint64 frames = m_pending.size() / m_format.channels;
    if (frames < m_format.sampleRate / handOversPerSecond)
        return;
    const qint64 nowUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    emit samples(m_pending, nowUs - frames * 1000000 / m_format.sampleRate);
    m_pending.clear();
}
