#pragma once

#include "ui/recording/RecordingSheetBase.h"

#include <QUrl>

#include <functional>

class AppAudioRecordingVM;

// The application-audio sheet over the app-wide recorder: the chosen application, optionally with a
// microphone as a second track; "Start Transcribe" hands the file and the application's name over.
class AppAudioRecordingStatusSheetVM : public RecordingSheetBase {
    Q_OBJECT
    Q_PROPERTY(bool useMic READ useMic WRITE setUseMic NOTIFY useMicChanged)
    Q_PROPERTY(QString selectedMicID READ selectedMicID WRITE setSelectedMicID NOTIFY selectedMicIDChanged)
    Q_PROPERTY(bool hasApp READ hasApp NOTIFY appChanged)
    Q_PROPERTY(QString appName READ appName NOTIFY appChanged)
    Q_PROPERTY(QUrl appIcon READ appIcon NOTIFY appChanged)

public:
    using Done = std::function<void(const QString& path, const QString& appName)>;

    AppAudioRecordingStatusSheetVM(AppAudioRecordingVM& recorder, const AudioInputProvider& inputs, Done onDone,
                                   QObject* parent = nullptr);
    ~AppAudioRecordingStatusSheetVM() override;

    void detach() override;
    bool isRecording() const override;
    bool isPaused() const override;
    bool hasStopped() const override;
    bool isFinishing() const override;
    bool useMic() const;
    void setUseMic(bool value);
    QString selectedMicID() const;
    void setSelectedMicID(const QString& id);
    bool hasApp() const;
    QString appName() const;
    QUrl appIcon() const { return m_appIcon; }

    // Record while idle (asking for the microphone first when it is used), Stop while recording.
    Q_INVOKABLE void recordOrStop();
    Q_INVOKABLE void startTranscribe();
    // A microphone came or went: the list is read again; the chosen one is kept (see the recorder).
    Q_INVOKABLE void devicesChanged();

signals:
    void useMicChanged();
    void selectedMicIDChanged();
    void appChanged();

protected:
    QString filePath() const override;
    void pauseRecorder() override;
    void resumeRecorder() override;
    void stopRecorder() override;
    void discardRecording() override;
    QString recorderError() const override;

private:
    void updateApp();

    AppAudioRecordingVM& m_recorder;
    Done m_onDone;
    bool m_attached = true;
    QUrl m_appIcon;
};
