#pragma once

#include "capture/AppAudioRecordingState.h"
#include "capture/AppItem.h"
#include "capture/CaptureStream.h"
#include "capture/RecordingClock.h"
#include "capture/RecordingEncoder.h"
#include "capture/RecordingTail.h"
#include "capture/RecordingTimeline.h"
#include "capture/SoundLevels.h"
#include "capture/SoundServerEvents.h"
#include "model/AudioInputProvider.h"
#include "model/Scheduler.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class SystemSettingVM;

// Records one application's sound (its playback stream, from the sink's monitor) and optionally the
// microphone into a two-track AAC ".m4a". The choice is the application, not one stream of it: its
// current stream is looked up when the recording starts and again whenever it plays a new one, and the
// list of playing applications follows the sound server's news.
class AppAudioRecordingVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool useMic READ useMic WRITE setUseMic NOTIFY useMicChanged)
    Q_PROPERTY(QString selectedMicID READ selectedMicID WRITE setSelectedMicID NOTIFY selectedMicIDChanged)
    Q_PROPERTY(QString recordedFilePath READ recordedFilePath NOTIFY recordedFilePathChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
public:
    AppAudioRecordingVM(SystemSettingVM& settings, AppAudioRecordingState& state, Scheduler& scheduler,
                        const AudioInputProvider& microphones = AudioInputProvider::system(), QObject* parent = nullptr);

    AppAudioRecordingState& state() { return m_state; }
    const QList<AppItem>& availableApps() const { return m_availableApps; }
    // The list has been read at least once (it may be empty: nothing plays).
    bool appsLoaded() const { return m_appsLoaded; }
    // Why the last look at the playing applications failed (no sound server); empty when it worked.
    QString appsError() const { return m_appsError; }
    // Reads the playing applications and from then on follows the sound server's news of them.
    Q_INVOKABLE void loadAvailableApps();
    // The selected application plays now (its stream may have changed since it was chosen).
    bool isSelectedAppPlaying() const;
    const std::optional<AppItem>& selectedApp() const { return m_selectedApp; }
    void setSelectedApp(const std::optional<AppItem>& app);
    bool useMic() const { return m_useMic; }
    void setUseMic(bool value);
    QString selectedMicID() const { return m_selectedMicID; }
    void setSelectedMicID(const QString& id);
    Q_INVOKABLE void selectDefaultMic();
    // A microphone came or went. The chosen one stays while it is there, and always during a recording;
    // otherwise the default one is chosen.
    void refreshMics();
    QString recordedFilePath() const { return m_recordedFilePath; }
    QString errorMessage() const { return m_errorMessage; }
    double currentTime() const { return m_clock.seconds(); }
    const QList<double>& soundLevels() const { return m_levels.values(); }

    Q_INVOKABLE void startAppAudioRecording();
    // The clock stops at once; the file is finished once the sources have handed over their sound up to
    // this moment, and stopped() follows.
    Q_INVOKABLE void stopAppAudioRecording();
    Q_INVOKABLE void pauseRecording();
    Q_INVOKABLE void resumeRecording();
    Q_INVOKABLE void deleteRecording();
    Q_INVOKABLE void clearAppAudioRecording();

    std::function<void(double)> onTimeUpdate;
    std::function<void(const QList<double>&)> onLevelsUpdate;
    // Each block of either track (0 the application, 1 the microphone) once it is written, for a reader that
    // must not delay the recording.
    std::function<void(int track, const QVector<float>& interleaved, int channels, int sampleRate, qint64 captureUs)>
        onRecorded;

signals:
    void availableAppsChanged();
    void selectedAppChanged();
    void useMicChanged();
    void selectedMicIDChanged();
    void recordedFilePathChanged();
    void errorMessageChanged();
    // The stopped recording's file is complete (or failed, with errorMessage saying why).
    void stopped();

private:
    Status startCapture();
    Status startAppStream();
    void followAppStream();
    void playbackStreamsChanged();
    void releaseCapture();
    // Finishes the file (whatever becomes of it, it is no longer under way) and drops the writer.
    Status finishWriter(qint64 endUs);
    // After the tail: the streams are closed and the file finished.
    void completeStop(qint64 endUs);
    CaptureStream* stream(int track) const;
    void handleSamples(int track, const QVector<float>& samples, qint64 captureTimeUs);
    // Writes a chunk's first frames to its track; false when the file refused them.
    bool record(int track, const QVector<float>& samples, int frames, qint64 atUs, qint64 captureTimeUs);
    void appStreamEnded();
    void micEnded(const QString& reason);
    void updateMeter();
    void setError(const QString& message);
    void setAppsError(const QString& message);
    void setRecordedFilePath(const QString& path);

    SystemSettingVM& m_settings;
    AppAudioRecordingState& m_state;
    Scheduler& m_scheduler;
    const AudioInputProvider& m_microphones;
    RecordingTimeline m_timeline;
    RecordingClock m_clock;
    RecordingTail m_tail;
    QList<AppItem> m_availableApps;
    bool m_appsLoaded = false;
    QString m_appsError;
    SoundServerEvents m_events;
    std::optional<AppItem> m_selectedApp;
    bool m_useMic = false;
    QString m_selectedMicID;
    QString m_recordedFilePath;
    QString m_errorMessage;
    SoundLevels m_levels;
    std::shared_ptr<PulseSession> m_session;
    std::unique_ptr<CaptureStream> m_appStream;
    // The playback stream the application track is taken from now.
    uint32_t m_capturedSinkInput = 0;
    std::unique_ptr<CaptureStream> m_micStream;
    std::unique_ptr<RecordingEncoder> m_writer;
    double m_appRms = 0;
    double m_micRms = 0;
    double m_lastCombined = 0;
};
