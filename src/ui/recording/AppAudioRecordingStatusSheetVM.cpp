/*
 * Connects the recording sheet to a recorder it does not own. The recording state, microphone
 * settings and file path are read from the recorder on request, and its signals are passed on as
 * the sheet's own; only the icon is kept here. Time and levels arrive through two callbacks placed
 * in the recorder, which detach() has to take out before the sheet goes.
 */
#include "ui/recording/AppAudioRecordingStatusSheetVM.h"

#include "capture/AppAudioRecordingVM.h"
#include "ui/recording/AppItemIcon.h"

#include <utility>

AppAudioRecordingStatusSheetVM::AppAudioRecordingStatusSheetVM(AppAudioRecordingVM& recorder,
                                                               const AudioInputProvider& inputs, Done onDone,
                                                               QObject* parent)
    : RecordingSheetBase(inputs, parent), m_recorder(recorder), m_onDone(std::move(onDone))
{
    // These are plain function members, not connections, so Qt does not drop them when the sheet
    // is destroyed. Each holds one function, and setting it replaces the one before.
    m_recorder.onTimeUpdate = [this](double seconds) { setTime(seconds); };
    m_recorder.onLevelsUpdate = [this](const QList<double>& levels) { setLevels(levels); };
    connect(&m_recorder.state(), &AppAudioRecordingState::changed, this, &RecordingSheetBase::situationChanged);
    connect(&m_recorder, &AppAudioRecordingVM::recordedFilePathChanged, this, &RecordingSheetBase::situationChanged);
    connect(&m_recorder, &AppAudioRecordingVM::useMicChanged, this, &AppAudioRecordingStatusSheetVM::useMicChanged);
    connect(&m_recorder, &AppAudioRecordingVM::selectedMicIDChanged, this,
            &AppAudioRecordingStatusSheetVM::selectedMicIDChanged);
    connect(&m_recorder, &AppAudioRecordingVM::errorMessageChanged, this, &RecordingSheetBase::errorMessageChanged);
    connect(&m_recorder, &AppAudioRecordingVM::selectedAppChanged, this, &AppAudioRecordingStatusSheetVM::updateApp);
    // The signal reports later changes only, so an application chosen before the sheet was made is
    // read here.
    updateApp();
}

AppAudioRecordingStatusSheetVM::~AppAudioRecordingStatusSheetVM()
{
    // In a destructor this call runs this class's own detach(), even if a derived class overrides
    // it.
    detach();
}

void AppAudioRecordingStatusSheetVM::detach()
{
    // The callbacks are cleared once. If detach() was called earlier, the destructor's call
    // returns here and leaves alone whatever another sheet has put in the recorder since.
    if (!std::exchange(m_attached, false))
        return;
    m_recorder.onTimeUpdate = nullptr;
    m_recorder.onLevelsUpdate = nullptr;
}

bool AppAudioRecordingStatusSheetVM::isRecording() const
{
    return m_recorder.state().isRecording();
}

bool AppAudioRecordingStatusSheetVM::isPaused() const
{
    return m_recorder.state().isPaused();
}

bool AppAudioRecordingStatusSheetVM::hasStopped() const
{
    return m_recorder.state().hasStopped();
}

bool AppAudioRecordingStatusSheetVM::isFinishing() const
{
    return m_recorder.state().isFinishing();
}

bool AppAudioRecordingStatusSheetVM::useMic() const
{
    return m_recorder.useMic();
}

void AppAudioRecordingStatusSheetVM::setUseMic(bool value)
{
    m_recorder.setUseMic(value);
}

QString AppAudioRecordingStatusSheetVM::selectedMicID() const
{
    return m_recorder.selectedMicID();
}

void AppAudioRecordingStatusSheetVM::setSelectedMicID(const QString& id)
{
    m_recorder.setSelectedMicID(id);
}

bool AppAudioRecordingStatusSheetVM::hasApp() const
{
    return m_recorder.selectedApp().has_value();
}

QString AppAudioRecordingStatusSheetVM::appName() const
{
    return m_recorder.selectedApp() ? m_recorder.selectedApp()->name : QString();
}

QString AppAudioRecordingStatusSheetVM::recorderError() const
{
    return m_recorder.errorMessage();
}

void AppAudioRecordingStatusSheetVM::recordOrStop()
{
    if (isRecording()) {
        m_recorder.stopAppAudioRecording();
        return;
    }
    // Recording the application alone does not involve the microphone, so it starts without the
    // base class's microphone step.
    if (!m_recorder.useMic()) {
        m_recorder.startAppAudioRecording();
        return;
    }
    // The start is passed on as a function, so that the base class can deal with the microphone
    // before running it.
    startWithMicrophone([this] { m_recorder.startAppAudioRecording(); });
}

void AppAudioRecordingStatusSheetVM::startTranscribe()
{
    // The view can call this at any time, so the condition is tested here as well.
    if (!canTranscribe())
        return;
    // The file and name are handed over before the dismissal, while the sheet and the recorder's
    // selection are still in place.
    m_onDone(m_recorder.recordedFilePath(), appName());
    emit dismissRequested();
}

void AppAudioRecordingStatusSheetVM::devicesChanged()
{
    // The sheet and the recorder are refreshed separately, the sheet's list first.
    refreshMicList();
    m_recorder.refreshMics();
}

QString AppAudioRecordingStatusSheetVM::filePath() const
{
    return m_recorder.recordedFilePath();
}

void AppAudioRecordingStatusSheetVM::pauseRecorder()
{
    m_recorder.pauseRecording();
}

void AppAudioRecordingStatusSheetVM::resumeRecorder()
{
    m_recorder.resumeRecording();
}

void AppAudioRecordingStatusSheetVM::stopRecorder()
{
    m_recorder.stopAppAudioRecording();
}

void AppAudioRecordingStatusSheetVM::discardRecording()
{
    m_recorder.deleteRecording();
    m_recorder.clearAppAudioRecording();
}

void AppAudioRecordingStatusSheetVM::updateApp()
{
    // The icon is looked up once per selection and kept, as the lookup may go through the icon
    // theme and the installed applications. Without a selection the URL is empty. The signal also
    // covers hasApp and appName, which are read live.
    m_appIcon = m_recorder.selectedApp() ? AppItemIcon::of(*m_recorder.selectedApp()) : QUrl();
    emit appChanged();
}
