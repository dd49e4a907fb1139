/*
 * Holds the state and the dialogs common to the recording sheets, while the derived sheet supplies
 * the recorder through pure virtual methods. Time and levels come in through setTime() and
 * setLevels() and go out as signals. Closing runs through close(), which either discards and
 * dismisses at once or opens the confirmation that confirmCancel() and keepRecording() answer.
 * Microphone trouble is held in m_accessError, apart from the recorder's own error.
 */
#include "ui/recording/RecordingSheetBase.h"

#include "ui/recording/LiveTranscriptVM.h"

#include "model/AudioDeviceService.h"
#include "model/Console.h"
#include "model/PlatformNames.h"
#include "ui/recording/RecordingTexts.h"
#include "ui/recording/WaveformBars.h"
#include "ui/shell/SystemSettingPanel.h"

#include <QPointer>

#include <utility>

RecordingSheetBase::RecordingSheetBase(const AudioInputProvider& inputs, QObject* parent)
    : QObject(parent), m_inputs(inputs)
{
    // Uses none of the pure virtual methods, which cannot be called before the derived sheet is
    // constructed.
    refreshMicList();
}

QString RecordingSheetBase::timerText() const
{
    return RecordingTexts::timerText(m_currentTime);
}

QString RecordingSheetBase::statusText() const
{
    return RecordingTexts::statusText(isRecording(), hasStopped(), isFinishing());
}

QString RecordingSheetBase::cancelMessage() const
{
    return RecordingTexts::cancelMessage(isRecording(), !filePath().isEmpty());
}

QString RecordingSheetBase::micPermissionMessage()
{
    return PlatformNames::forThisSystem(QStringLiteral("Please enable microphone access in System Settings."));
}

QString RecordingSheetBase::errorMessage() const
{
    // An access error hides the recorder's own error until it is cleared.
    return m_accessError.isEmpty() ? recorderError() : m_accessError;
}

QList<double> RecordingSheetBase::visibleLevels(double width) const
{
    return WaveformBars::visibleLevels(m_soundLevels, width);
}

int RecordingSheetBase::barCount(double width) const
{
    return int(visibleLevels(width).size());
}

double RecordingSheetBase::barHeight(int bar, double width, double viewHeight) const
{
    // A bar index outside the visible levels reads as level 0, so a view still asking for an old
    // bar after the width shrank gets a valid value.
    return WaveformBars::barHeight(visibleLevels(width).value(bar), viewHeight);
}

// A finished file that was not handed over is a recording too: it is not thrown away unasked.
void RecordingSheetBase::close()
{
    // A stopped recorder without a file path has nothing to lose, so it skips the question and is
    // discarded directly.
    if (isRecording() || isFinishing() || canTranscribe()) {
        setShowCancelConfirm(true);
        return;
    }
    discardRecording();
    emit dismissRequested();
}

void RecordingSheetBase::confirmCancel()
{
    setShowCancelConfirm(false);
    // The recorder is stopped before its file is discarded, so that it is no longer recording into
    // what is being removed.
    stopRecorder();
    discardRecording();
    printLine("Recording stopped and discarded.");
    emit dismissRequested();
}

void RecordingSheetBase::keepRecording()
{
    setShowCancelConfirm(false);
}

void RecordingSheetBase::hide()
{
    emit dismissRequested();
}

void RecordingSheetBase::togglePause()
{
    if (isPaused())
        resumeRecorder();
    else
        pauseRecorder();
}

void RecordingSheetBase::closeMicPermissionAlert()
{
    setShowMicPermissionAlert(false);
}

void RecordingSheetBase::openMicrophoneSettings()
{
    SystemSettingPanel::openMicrophoneSettings();
    setShowMicPermissionAlert(false);
}

void RecordingSheetBase::setTime(double seconds)
{
    m_currentTime = seconds;
    emit timeChanged();
}

void RecordingSheetBase::setLevels(const QList<double>& levels)
{
    m_soundLevels = levels;
    // The flag is set by the first call and cleared when the queued call runs. With three calls
    // before the event loop turns, the first queues the signal, the other two only replace the
    // levels, and the view is told once and reads the third set.
    if (std::exchange(m_levelsPending, true))
        return;
    // Queued with this object as its context, so the call is dropped if the sheet is destroyed
    // first.
    QMetaObject::invokeMethod(this, [this] {
        m_levelsPending = false;
        emit levelsChanged();
    }, Qt::QueuedConnection);
}

// A sound server that cannot be reached is named at once, not only after Record.
void RecordingSheetBase::refreshMicList()
{
    const Result<QList<AudioDevice>> listed = m_inputs.listInputs();
    // A successful listing also clears an earlier access error; a failed one leaves the microphone
    // list empty.
    setAccessError(listed ? QString() : listed.error().localizedDescription());
    m_micList.clear();
    for (const AudioDevice& mic : listed ? listed.value() : QList<AudioDevice>()) {
        if (AudioDeviceService::isUsableMicrophone(mic))
            m_micList.append(QVariantMap{{QStringLiteral("id"), mic.id}, {QStringLiteral("name"), mic.name}});
    }
    emit micListChanged();
}

void RecordingSheetBase::setShowMicPermissionAlert(bool shown)
{
    if (m_showMicPermissionAlert == shown)
        return;
    m_showMicPermissionAlert = shown;
    emit showMicPermissionAlertChanged();
}

void RecordingSheetBase::startWithMicrophone(std::function<void()> start)
{
    // An error from an earlier attempt must not stay on show while the new request is open.
    setAccessError(QString());
    // The answer may come after the sheet is gone, so the guarded pointer is checked before start
    // runs, which may itself use the sheet.
    SystemSettingPanel::requestMicrophoneAccess(
        [self = QPointer<RecordingSheetBase>(this), start = std::move(start)](bool granted, const QString& failure) {
            if (!self)
                return;
            // A failure to ask is told apart from a refusal: it shows its own message, and only a
            // plain refusal opens the permission alert.
            if (!failure.isEmpty())
                self->setAccessError(failure);
            else if (granted)
                start();
            else
                self->setShowMicPermissionAlert(true);
        },
        m_inputs);
}

void RecordingSheetBase::setAccessError(const QString& message)
{
    if (m_accessError == message)
        return;
    m_accessError = message;
    emit errorMessageChanged();
}

void RecordingSheetBase::setShowCancelConfirm(bool shown)
{
    if (m_showCancelConfirm == shown)
        return;
    m_showCancelConfirm = shown;
    emit showCancelConfirmChanged();
}

QObject* RecordingSheetBase::liveTranscript() const
{
    return m_liveTranscript.data();
}

void RecordingSheetBase::setLiveTranscript(LiveTranscriptVM* live)
{
    m_liveTranscript = live;
    // The model is looked up again before the signal, so a view that binds now reads the current
    // choice. A null transcript simply leaves the sheet without live text.
    if (live)
        live->refresh();
    emit liveTranscriptChanged();
}
