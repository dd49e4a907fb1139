#pragma once

#include "capture/CaptureTimes.h"
#include "capture/PulseSession.h"

#include <QObject>
#include <QVector>

#include <memory>
#include <optional>

struct pa_buffer_attr;
struct pa_stream;

// A float32 record stream from one source; with a sink input given, only that playback stream's sound
// is taken from the sink's monitor. Chunks arrive on the sound server's thread and reach `samples`
// receivers queued on their own thread. The server may not move the stream to another source: when its
// source or playback stream goes, the stream ends and says so.
class CaptureStream : public QObject {
    Q_OBJECT
public:
    struct Format {
        int sampleRate = 44100;
        int channels = 2;
    };

    CaptureStream(std::shared_ptr<PulseSession> session, Format format);
    ~CaptureStream() override;

    // An empty source means the server's default source.
    Status start(const QString& source, std::optional<uint32_t> sinkInput = std::nullopt);
    void stop();
    Format format() const { return m_format; }
    // How much sound the server hands over at once, the block of a source with a fixed latency of its own;
    // 0 when the stream is not open.
    qint64 fragmentUs() const;
    // What the recording sheets say when the recorded microphone went away.
    static QString microphoneGoneText();

signals:
    // Interleaved samples; captureTimeUs is the steady-clock time of the chunk's first frame.
    void samples(const QVector<float>& interleaved, qint64 captureTimeUs);
    // The server ended the stream (its source or playback stream is gone); no chunk follows.
    void ended(const QString& reason);

private:
    static constexpr int handOversPerSecond = 50;
    void handOver(const pa_buffer_attr* granted);
    static void onRead(pa_stream* stream, size_t bytes, void* self);
    static void onState(pa_stream* stream, void* self);
    void release();

    std::shared_ptr<PulseSession> m_session;
    Format m_format;
    // Read on the sound server's thread only: what came since the last hand-over. Sources may hand
    // out a few frames at a time, and each hand-over is an event on the main thread.
    QVector<float> m_pending;
    CaptureTimes m_times;
    pa_stream* m_stream = nullptr;
    // Under the session's lock: the stream reached the recording state and was not stopped since.
    bool m_recording = false;
};
