/*
 * Drives the microphone sheet by passing its questions and commands to a recorder that outlives
 * it. Time and levels come back through two callback slots on the recorder, the other changes
 * through Qt signals. A sheet holds those slots from construction until detach(), which has to run
 * before another sheet fills them. When a finished recording is accepted, its path and length go
 * to the presenter's callback and the sheet asks to be dismissed.
 */
#include "ui/recording/RecordingSheetVM.h"

#include <utility>

#include "capture/AudioRecordingVM.h"
#include "model/PlatformNames.h"

RecordingSheetVM::RecordingSheetVM(AudioRecordingVM& recorder, const AudioInputProvider& inputs, Done onDone,
                                   QObject* parent)
    : RecordingSheetBase(inputs, parent), m_recorder(recorder), m_onDone(std::move(onDone))
{
    // Each slot holds one callback, so constructing a sheet replaces whatever an earlier one had
    // set.
    m_recorder.onTimeUpdate = [this](double seconds) { setTime(seconds); };
    m_recorder.onLevelsUpdate = [this](const QList<double>& levels) { setLevels(levels); };
    connect(&m_recorder, &AudioRecordingVM::stateChanged, this, &RecordingSheetBase::situationChanged);
    connect(&m_recorder, &AudioRecordingVM::stateChanged, this, &RecordingSheetBase::errorMessageChanged);
    connect(&m_recorder, &AudioRecordingVM::selectedMicChanged, this, &RecordingSheetVM::selectedMicIDChanged);
    // A microphone may have gone while no sheet was there to hear of it.
    m_recorder.refreshMics();
}

RecordingSheetVM::~RecordingSheetVM()
{
    detach();
}

void RecordingSheetVM::detach()
{
    // Works once per sheet. The destructor calls this again after an earlier detach, and clearing
    // the slots then would silence a newer sheet that has filled them.
    if (!std::exchange(m_attached, false))
        return;
    m_recorder.onTimeUpdate = nullptr;
    m_recorder.onLevelsUpdate = nullptr;
}

bool RecordingSheetVM::isRecording() const
{
    return m_recorder.isRecording();
}

bool RecordingSheetVM::isPaused() const
{
    return m_recorder.isPaused();
}

bool RecordingSheetVM::hasStopped() const
{
    return m_recorder.hasStopped();
}

bool RecordingSheetVM::isFinishing() const
{
    return m_recorder.isFinishing();
}

QString RecordingSheetVM::selectedMicID() const
{
    return m_recorder.selectedMicID();
}

void RecordingSheetVM::setSelectedMicID(const QString& id)
{
    // Choosing the current microphone again does not reach the recorder.
    if (id != m_recorder.selectedMicID())
        m_recorder.selectMic(id);
}

QString RecordingSheetVM::subtitle()
{
    return PlatformNames::forThisSystem(
        QStringLiteral("Record high-quality audio using your Mac’s microphone.\nPress Record to start and Stop to end."));
}

void RecordingSheetVM::record()
{
    startWithMicrophone([this] { m_recorder.startMicRecording(); });
}

void RecordingSheetVM::stop()
{
    m_recorder.stopMicRecording();
}

void RecordingSheetVM::startTranscribe()
{
    if (!canTranscribe())
        return;
    // The presenter's callback resets the recorder, so whatever is needed from it has to be read
    // before this call.
    m_onDone(m_recorder.audioPath(), m_recorder.duration());
    emit dismissRequested();
}

void RecordingSheetVM::devicesChanged()
{
    refreshMicList();
    m_recorder.refreshMics();
}

QString RecordingSheetVM::filePath() const
{
    return m_recorder.audioPath();
}

void RecordingSheetVM::pauseRecorder()
{
    m_recorder.pauseRecording();
}

void RecordingSheetVM::resumeRecorder()
{
    m_recorder.resumeRecording();
}

void RecordingSheetVM::stopRecorder()
{
    m_recorder.stopMicRecording();
}

void RecordingSheetVM::discardRecording()
{
    m_recorder.deleteRecording();
    m_recorder.resetMicRecording();
}

QString RecordingSheetVM::recorderError() const
{
    return m_recorder.errorMessage();
}
