#pragma once

#include "model/AudioInputProvider.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <functional>

class LiveTranscriptVM;

// What the microphone sheet and the application-audio sheet share: the running time and levels
// mirrored from their recorder while shown, the microphone choices, and closing, which asks first
// ("Cancel Recording?") while a recording runs or a finished one has not been handed over.
class RecordingSheetBase : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString timerText READ timerText NOTIFY timeChanged)
    Q_PROPERTY(QList<double> soundLevels READ soundLevels NOTIFY levelsChanged)
    Q_PROPERTY(int levelCount READ levelCount NOTIFY levelsChanged)
    Q_PROPERTY(QVariantList micList READ micList NOTIFY micListChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY situationChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY situationChanged)
    Q_PROPERTY(bool hasStopped READ hasStopped NOTIFY situationChanged)
    // Stopped, while the sound the source still held from before the stop is written.
    Q_PROPERTY(bool isFinishing READ isFinishing NOTIFY situationChanged)
    Q_PROPERTY(bool canTranscribe READ canTranscribe NOTIFY situationChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY situationChanged)
    Q_PROPERTY(bool showCancelConfirm READ showCancelConfirm NOTIFY showCancelConfirmChanged)
    Q_PROPERTY(QString cancelMessage READ cancelMessage NOTIFY showCancelConfirmChanged)
    Q_PROPERTY(bool showMicPermissionAlert READ showMicPermissionAlert NOTIFY showMicPermissionAlertChanged)
    Q_PROPERTY(QString micPermissionMessage READ micPermissionMessage CONSTANT)
    // Why a recording could not start or stopped by itself; empty otherwise.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    // The recorder's live text; none where the sheet has none.
    Q_PROPERTY(QObject* liveTranscript READ liveTranscript NOTIFY liveTranscriptChanged)

public:
    explicit RecordingSheetBase(const AudioInputProvider& inputs, QObject* parent = nullptr);

    double currentTime() const { return m_currentTime; }
    QString timerText() const;
    const QList<double>& soundLevels() const { return m_soundLevels; }
    int levelCount() const { return int(m_soundLevels.size()); }
    QVariantList micList() const { return m_micList; }
    virtual bool isRecording() const = 0;
    virtual bool isPaused() const = 0;
    virtual bool hasStopped() const = 0;
    virtual bool isFinishing() const = 0;
    bool canTranscribe() const { return hasStopped() && !filePath().isEmpty(); }
    QString statusText() const;
    bool showCancelConfirm() const { return m_showCancelConfirm; }
    QString cancelMessage() const;
    bool showMicPermissionAlert() const { return m_showMicPermissionAlert; }
    static QString micPermissionMessage();
    QString errorMessage() const;
    QObject* liveTranscript() const;
    // Before the sheet is shown; it looks again at which model runs live unless a recording runs.
    void setLiveTranscript(LiveTranscriptVM* live);

    // The waveform's bars in a view of this size: how many, and the height of each, oldest first.
    Q_INVOKABLE QList<double> visibleLevels(double width) const;
    Q_INVOKABLE int barCount(double width) const;
    Q_INVOKABLE double barHeight(int bar, double width, double viewHeight) const;

    // The close button and Escape.
    Q_INVOKABLE void close();
    // "Yes" in "Cancel Recording?": the recording is stopped and its file removed.
    Q_INVOKABLE void confirmCancel();
    // "No": the confirmation closes, nothing else.
    Q_INVOKABLE void keepRecording();
    // "Hide": the sheet goes, the recording goes on.
    Q_INVOKABLE void hide();
    Q_INVOKABLE void togglePause();
    Q_INVOKABLE void closeMicPermissionAlert();
    Q_INVOKABLE void openMicrophoneSettings();
    // Stops mirroring the recorder's time and levels; the recording itself goes on.
    virtual void detach() = 0;

signals:
    void timeChanged();
    void levelsChanged();
    void micListChanged();
    void situationChanged();
    void showCancelConfirmChanged();
    void showMicPermissionAlertChanged();
    void errorMessageChanged();
    void liveTranscriptChanged();
    void dismissRequested();

protected:
    virtual QString filePath() const = 0;
    virtual void pauseRecorder() = 0;
    virtual void resumeRecorder() = 0;
    virtual void stopRecorder() = 0;
    // Removes the file of the last recording and returns the recorder to idle.
    virtual void discardRecording() = 0;
    virtual QString recorderError() const = 0;

    const AudioInputProvider& inputs() const { return m_inputs; }
    void setTime(double seconds);
    void setLevels(const QList<double>& levels);
    void refreshMicList();
    void setShowMicPermissionAlert(bool shown);
    // Asks for the microphone, then runs start; a refusal shows "Microphone Access Needed".
    void startWithMicrophone(std::function<void()> start);

private:
    void setShowCancelConfirm(bool shown);
    void setAccessError(const QString& message);

    const AudioInputProvider& m_inputs;
    QPointer<LiveTranscriptVM> m_liveTranscript;
    double m_currentTime = 0;
    QList<double> m_soundLevels;
    QVariantList m_micList;
    bool m_showCancelConfirm = false;
    bool m_showMicPermissionAlert = false;
    // The microphones could not even be listed or asked for (no sound server).
    QString m_accessError;
    // Levels come hundreds of times a second; the view hears of them once per turn of the event loop.
    bool m_levelsPending = false;
};
