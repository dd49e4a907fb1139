#pragma once

#include "ui/recording/RecordingSheetBase.h"

#include <functional>

class AudioRecordingVM;

// The microphone sheet over the app-wide microphone recorder: the picker's choice is the source
// recorded; "Start Transcribe" hands the file and its length to the presenter.
class RecordingSheetVM : public RecordingSheetBase {
    Q_OBJECT
    Q_PROPERTY(QString selectedMicID READ selectedMicID WRITE setSelectedMicID NOTIFY selectedMicIDChanged)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)

public:
    using Done = std::function<void(const QString& path, double duration)>;

    RecordingSheetVM(AudioRecordingVM& recorder, const AudioInputProvider& inputs, Done onDone,
                     QObject* parent = nullptr);
    // The recorder stops reporting to a sheet that is gone.
    ~RecordingSheetVM() override;

    void detach() override;
    bool isRecording() const override;
    bool isPaused() const override;
    bool hasStopped() const override;
    bool isFinishing() const override;
    QString selectedMicID() const;
    void setSelectedMicID(const QString& id);
    static QString subtitle();

    Q_INVOKABLE void record();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void startTranscribe();
    // A microphone came or went: the picker lists the microphones there now; the chosen one is kept
    // (see the recorder).
    Q_INVOKABLE void devicesChanged();

signals:
    void selectedMicIDChanged();

protected:
    QString filePath() const override;
    void pauseRecorder() override;
    void resumeRecorder() override;
    void stopRecorder() override;
    void discardRecording() override;
    QString recorderError() const override;

private:
    AudioRecordingVM& m_recorder;
    Done m_onDone;
    bool m_attached = true;
};
