#pragma once

#include "capture/LiveAudioQueue.h"
#include "capture/LiveRecognizer.h"
#include "capture/LiveTranscript.h"

#include <QObject>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// Live text for one recording. The recorder hands each captured block to push(), which copies it and
// returns; a thread of its own at a lower priority makes the recogniser, reads the copies and decodes.
// When decoding falls more than `skipAfterSeconds` behind, it skips ahead at the quietest moment near the end
// of its backlog, so the backlog never grows without limit. Changes reach the main thread.
class LiveTranscriber : public QObject {
    Q_OBJECT
public:
    using RecognizerFactory = std::function<Result<std::unique_ptr<LiveRecognizer>>()>;

    static constexpr double skipAfterSeconds = 8;
    // After a skip, this much of the backlog is still decoded.
    static constexpr double keptAfterSkipSeconds = 2;
    static constexpr double queueSeconds = 30;
    // Below the recording, yet not so low that a machine busy on every core starves the text past whole
    // sentences.
    static constexpr int niceness = 5;

    explicit LiveTranscriber(RecognizerFactory factory, QObject* parent = nullptr);
    // Stops the reader without decoding what still waits.
    ~LiveTranscriber() override;

    // The tap: called by the recorder with every block it records; never waits for the reader. A recording
    // of several tracks hands each track's blocks with its number, and the live text hears them mixed.
    void push(const QVector<float>& interleaved, int channels, int sampleRate, qint64 captureUs, int track = 0);
    // The recording ended: what waits is decoded and committed, then ended() follows.
    void finish();

    const LiveTranscript& transcript() const { return m_transcript; }
    // How far the text lags the sound it comes from, in seconds, at the last change.
    double behindSeconds() const { return m_behindSeconds; }
    // The most it lagged so far.
    double maxBehindSeconds() const { return m_maxBehindSeconds; }
    // Why live text stopped; empty while it runs.
    QString errorMessage() const { return m_errorMessage; }
    bool hasEnded() const { return m_ended; }

    // Where the quietest 20 ms of samples[from, to) starts: the place to cut a backlog.
    static std::size_t quietestPoint(std::span<const float> samples, std::size_t from, std::size_t to);

signals:
    // The transcript or the lag changed.
    void changed();
    // The recogniser failed; errorMessage() says why. No change follows.
    void failed();
    // After finish(), everything was decoded.
    void ended();

private:
    class Reader;
    void run();
    // Decodes a backlog piece by piece, so its first words show before the rest is heard.
    Status decode(LiveRecognizer& recognizer, std::span<const float> audio, LiveUpdate update, qint64 endUs);
    void post(LiveUpdate update, double behind);
    void postError(const QString& message);

    RecognizerFactory m_factory;
    LiveAudioQueue m_queue{queueSeconds};
    std::atomic_bool m_stop = false;
    std::thread m_thread;
    LiveTranscript m_transcript;
    double m_behindSeconds = 0;
    double m_maxBehindSeconds = 0;
    QString m_errorMessage;
    bool m_ended = false;
};
