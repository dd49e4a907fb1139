#include "CaptureStream.h"

#include "capture/RecordingTimeline.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

CaptureStream::CaptureStream(std::shared_ptr<PulseSession> session, Format format)
    : m_session(std::move(session)), m_format(format), m_times(format.sampleRate)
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
    m_times.reset();
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, uint32_t(m_format.sampleRate), uint8_t(m_format.channels)};
    m_stream = pa_stream_new(m_session->context(), "Scrivora recording", &spec, nullptr);
    if (!m_stream)
        return m_session->error(QStringLiteral("Could not create a record stream"));
    if (sinkInput)
        pa_stream_set_monitor_stream(m_stream, *sinkInput);
    pa_stream_set_state_callback(m_stream, onState, this);
    pa_stream_set_read_callback(m_stream, onRead, this);
    // Small fragments keep the meter lively and the capture times close to the sound.
    pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1),
                        uint32_t(pa_usec_to_bytes(20000, &spec))};
    QByteArray device = source.toUtf8();
    // Moved to another source, the recording would go on with sound the user never chose.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(m_stream, device.isEmpty() ? nullptr : device.constData(), &attr, flags) < 0) {
        AppError failed = m_session->error(QStringLiteral("Could not start the capture"));
        release();
        return failed;
    }
    for (;;) {
        pa_stream_state_t state = pa_stream_get_state(m_stream);
        if (state == PA_STREAM_READY) {
            m_recording = true;
            return std::nullopt;
        }
        if (!PA_STREAM_IS_GOOD(state)) {
            AppError failed = m_session->error(QStringLiteral("Could not start the capture"));
            release();
            return failed;
        }
        pa_threaded_mainloop_wait(m_session->mainloop());
    }
}

qint64 CaptureStream::fragmentUs() const
{
    if (!m_stream)
        return 0;
    PulseSession::Lock lock(*m_session);
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(m_stream);
    return granted ? qint64(pa_bytes_to_usec(granted->fragsize, pa_stream_get_sample_spec(m_stream))) : 0;
}

QString CaptureStream::microphoneGoneText()
{
    return QStringLiteral("The microphone is no longer available, so the recording stopped. What was recorded is kept.");
}

void CaptureStream::stop()
{
    if (!m_stream)
        return;
    PulseSession::Lock lock(*m_session);
    pa_stream_disconnect(m_stream);
    release();
}

// Under the lock.
void CaptureStream::release()
{
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
    m_recording = false;
}

void CaptureStream::onState(pa_stream* stream, void* self)
{
    auto* capture = static_cast<CaptureStream*>(self);
    PulseSession::signal(capture->m_session->mainloop());
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED)
        return;
    // A failed start is start()'s to report.
    if (!capture->m_recording)
        return;
    capture->m_recording = false;
    emit capture->ended(capture->m_session->error(QStringLiteral("The recording's source is gone")).localizedDescription());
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
    capture->handOver(pa_stream_get_buffer_attr(stream));
}

void CaptureStream::handOver(const pa_buffer_attr* granted)
{
    const qint64 frames = m_pending.size() / m_format.channels;
    // A source that hands out large blocks of its own is granted a fragment as large as its block, which
    // reaches us in pieces read at one moment. Handed over whole, a block is dated by its read, where each
    // piece dated by that same read would be laid over the one before.
    const qint64 fragment = granted ? qint64(granted->fragsize) / qint64(sizeof(float) * size_t(m_format.channels)) : 0;
    if (frames < std::max<qint64>(m_format.sampleRate / handOversPerSecond, fragment))
        return;
    emit samples(m_pending, m_times.chunkStart(RecordingTimeline::steadyNowUs(), frames));
    m_pending.clear();
}
