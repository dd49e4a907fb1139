#pragma once

#include "capture/CaptureStream.h"
#include "capture/RecordingClock.h"
#include "capture/RecordingEncoder.h"
#include "capture/RecordingTail.h"
#include "capture/RecordingTimeline.h"
#include "capture/SoundLevels.h"
#include "model/AudioDevice.h"
#include "model/AudioInputProvider.h"
#include "model/Scheduler.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class SystemSettingVM;

// Records the chosen microphone into an AAC ".m4a" and keeps a level history for the waveform.
class AudioRecordingVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY stateChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY stateChanged)
    // Stopped, and the sound the source still held from before the stop is being written.
    Q_PROPERTY(bool isFinishing READ isFinishing NOTIFY stateChanged)
    // Stopped, and the file is complete.
    Q_PROPERTY(bool hasStopped READ hasStopped NOTIFY stateChanged)
    Q_PROPERTY(double duration READ duration NOTIFY stateChanged)
    Q_PROPERTY(QString selectedMicID READ selectedMicID NOTIFY selectedMicChanged)
    Q_PROPERTY(QString audioPath READ audioPath NOTIFY stateChanged)
    // Why the last recording could not start or stopped by itself; empty otherwise.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
public:
    AudioRecordingVM(SystemSettingVM& settings, Scheduler& scheduler,
                     const AudioInputProvider& microphones = AudioInputProvider::system(), QObject* parent = nullptr);

    bool isRecording() const { return m_isRecording; }
    bool isPaused() const { return m_isPaused; }
    bool isFinishing() const { return m_tail.isWaiting(); }
    bool hasStopped() const { return m_hasStopped; }
    double duration() const { return m_duration; }
    QString audioPath() const { return m_audioPath; }
    QString errorMessage() const { return m_errorMessage; }
    const QList<AudioDevice>& availableMics() const { return m_availableMics; }
    QString selectedMicID() const { return m_selectedMicID; }
    double currentTime() const { return m_clock.seconds(); }
    const QList<double>& soundLevels() const { return m_levels.values(); }

    Q_INVOKABLE void selectDefaultMic();
    // A microphone came or went: the list is read again. The chosen one stays while it is there, and
    // always during a recording; otherwise the default one is chosen.
    void refreshMics();
    Q_INVOKABLE void selectMic(const QString& id);
    Q_INVOKABLE void startMicRecording();
    Q_INVOKABLE void pauseRecording();
    Q_INVOKABLE void resumeRecording();
    // The clock stops at once; the file is finished once the source has handed over its sound up to this
    // moment, and stopped() follows.
    Q_INVOKABLE void stopMicRecording();
    Q_INVOKABLE void resetMicRecording();
    Q_INVOKABLE void deleteRecording();
    // Adds one chunk's level, smoothed against the last one.
    void appendSoundLevel(double level);
    // The levels of one chunk of the first channel: six slices, each min(1, rms^0.3).
    static QList<double> chunkLevels(const float* firstChannel, int frames, int stride);

    std::function<void(double)> onTimeUpdate;
    std::function<void(const QList<double>&)> onLevelsUpdate;
    // Each block once it is written to the file, for a reader that must not delay the recording.
    std::function<void(const QVector<float>& interleaved, int channels, int sampleRate, qint64 captureUs)> onRecorded;

signals:
    void stateChanged();
    void selectedMicChanged();
    // The stopped recording's file is complete (or failed, with errorMessage saying why).
    void stopped();

private:
    Status startCapture();
    // Finishes the file (whatever becomes of it, it is no longer under way) and drops the writer.
    Status finishWriter(qint64 endUs);
    // After the tail: the stream is closed and the file finished.
    void completeStop(qint64 endUs);
    void handleSamples(const QVector<float>& samples, qint64 captureTimeUs);
    // Writes a chunk's first frames; false when the file refused them.
    bool record(const QVector<float>& samples, int frames, qint64 atUs, qint64 captureTimeUs);
    void sourceEnded(const QString& reason);

    SystemSettingVM& m_settings;
    Scheduler& m_scheduler;
    const AudioInputProvider& m_microphones;
    RecordingTimeline m_timeline;
    RecordingClock m_clock;
    RecordingTail m_tail;
    bool m_isRecording = false;
    bool m_isPaused = false;
    bool m_hasStopped = false;
    double m_duration = 1.0;
    QString m_audioPath;
    QString m_errorMessage;
    QList<AudioDevice> m_availableMics;
    QString m_selectedMicID;
    SoundLevels m_levels;
    std::shared_ptr<PulseSession> m_session;
    std::unique_ptr<CaptureStream> m_stream;
    std::unique_ptr<RecordingEncoder> m_writer;
    int m_channels = 1;
};
