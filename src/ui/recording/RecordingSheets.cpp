/*
 * Shows the recording sheets one of each kind at a time and turns finished recordings into
 * transcription jobs. A show method creates a view model, wires it to its recorder and hands it to
 * the presenter; the presenter's dismissed signal leads back to release(), which lets the view
 * model go. Choosing an application closes the picker and opens the status sheet after a delay.
 * Both kinds of recording pass through registerJob(), are saved, and then have their recorder
 * cleared for the next take.
 */
#include "ui/recording/RecordingSheets.h"

#include "capture/AppAudioRecordingVM.h"
#include "capture/AudioRecordingVM.h"
#include "model/Console.h"
#include "model/ModelContext.h"
#include "model/Scheduler.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "pipeline/JobListAccess.h"
#include "pipeline/MediaDuration.h"
#include "ui/recording/AppAudioRecordingSheetVM.h"
#include "ui/recording/AppAudioRecordingStatusSheetVM.h"
#include "ui/recording/LiveTexts.h"
#include "ui/recording/RecordingSheetVM.h"
#include "ui/shell/SheetRelease.h"

#include <QFileInfo>
#include <QQmlEngine>
#include <QUrl>

namespace {

// The sheet's view model is the presenter's to show and ours to delete; its own close asks the
// presenter, after the current call has returned.
template <typename ViewModel>
void present(SheetPresenter& sheets, const char* viewName, ViewModel* sheet)
{
    // Keeps the QML engine from garbage-collecting the view model while a view still refers to it
    // from script.
    QQmlEngine::setObjectOwnership(sheet, QQmlEngine::CppOwnership);
    // The presenter is the context object, so a dismissal still in the queue is dropped if the
    // presenter is destroyed first.
    QObject::connect(sheet, &ViewModel::dismissRequested, &sheets, [&sheets, sheet] { sheets.dismiss(sheet); },
                     Qt::QueuedConnection);
    sheets.present(QString::fromLatin1(viewName), sheet);
}

} // namespace

RecordingSheets::RecordingSheets(SheetPresenter& sheets, JobListAccess& jobList, SystemSettingVM& settings,
                                 Recorders recorders, Scheduler& scheduler, const AudioInputProvider& inputs,
                                 QObject* parent)
    : QObject(parent), m_sheets(sheets), m_jobList(jobList), m_settings(settings), m_recorders(recorders),
      m_scheduler(scheduler), m_inputs(inputs)
{
    connect(&m_sheets, &SheetPresenter::dismissed, this, &RecordingSheets::release);
    connect(&m_deviceEvents, &SoundServerEvents::inputDevicesChanged, this, &RecordingSheets::devicesChanged);
}

void RecordingSheets::listenForDevices()
{
    // A Status that tests true carries an error. It is only printed, so the sheet still opens,
    // without news of microphones being plugged in or removed. This runs again for each recording
    // sheet shown.
    if (Status failed = m_deviceEvents.start())
        printLine("Could not follow the microphones: " + failed->localizedDescription());
}

void RecordingSheets::devicesChanged()
{
    // Either sheet may be absent here; its QPointer is then null and the event passes it by.
    if (m_recordingSheet)
        m_recordingSheet->devicesChanged();
    if (m_appStatusSheet)
        m_appStatusSheet->devicesChanged();
}

QObject* RecordingSheets::recordingSheet() const
{
    return m_recordingSheet;
}

QObject* RecordingSheets::appPickerSheet() const
{
    return m_appPickerSheet;
}

QObject* RecordingSheets::appStatusSheet() const
{
    return m_appStatusSheet;
}

void RecordingSheets::showRecordingSheet()
{
    // A second request while the sheet is up does nothing, so one view model at a time holds the
    // recorder's callbacks.
    if (m_recordingSheet)
        return;
    m_recordingSheet = new RecordingSheetVM(
        m_recorders.microphone, m_inputs,
        [this](const QString& path, double duration) { addRecordingJob(path, duration); }, this);
    listenForDevices();
    // The live text is optional. It is attached before the sheet is presented, so the view finds
    // it on its first read.
    if (m_live)
        m_recordingSheet->setLiveTranscript(&m_live->microphone());
    present(m_sheets, "RecordingSheet", m_recordingSheet.data());
    emit sheetsChanged();
}

void RecordingSheets::showAppRecordingSheet()
{
    if (m_appPickerSheet)
        return;
    m_appPickerSheet = new AppAudioRecordingSheetVM(m_recorders.application, [this] { handleAppRecordingStart(); }, this);
    m_appPickerSheet->refresh();
    present(m_sheets, "AppAudioRecordingSheet", m_appPickerSheet.data());
    emit sheetsChanged();
}

void RecordingSheets::showAppRecordingStatusSheet()
{
    if (m_appStatusSheet)
        return;
    // The two true arguments ask for the job's page to be opened and for the job to be queued at
    // once.
    m_appStatusSheet = new AppAudioRecordingStatusSheetVM(
        m_recorders.application, m_inputs,
        [this](const QString& path, const QString& appName) { addAppRecordingJob(path, appName, true, true); }, this);
    listenForDevices();
    if (m_live)
        m_appStatusSheet->setLiveTranscript(&m_live->application());
    present(m_sheets, "AppAudioRecordingStatusSheet", m_appStatusSheet.data());
    emit sheetsChanged();
}

void RecordingSheets::handleAppRecordingStart()
{
    // With a recording already running the method stops here: the picker stays open and no status
    // sheet is scheduled.
    if (m_recorders.application.state().isRecording()) {
        printLine("The app is already recording. Aborting.");
        return;
    }
    if (m_appPickerSheet)
        m_sheets.dismiss(m_appPickerSheet);
    // The picker is dismissed first and the status sheet is created 300 ms later. The QPointer
    // makes the delayed call do nothing if this object has been destroyed in between.
    m_scheduler.schedule(statusSheetDelay, [self = QPointer<RecordingSheets>(this)] {
        if (self)
            self->showAppRecordingStatusSheet();
    });
}

TranscribeJob* RecordingSheets::addRecordingJob(const QString& path, double duration)
{
    TranscribeJob* job = registerJob(path, JobType::recording);
    // Duration and status are set before the save, so the stored job already has both.
    job->setDuration(duration);
    job->setJobStatus(JobStatus::queued);
    m_jobList.saveContext();
    if (openJob)
        openJob(job);
    // Comes last because the job has by now taken over the path and the duration; the recorder is
    // then ready for a new recording.
    m_recorders.microphone.resetMicRecording();
    return job;
}

TranscribeJob* RecordingSheets::addAppRecordingJob(const QString& path, const QString& appName, bool navigate,
                                                   bool queue)
{
    TranscribeJob* job = registerJob(path, JobType::app_recording);
    job->setAppName(appName);
    job->setJobStatus(queue ? JobStatus::queued : JobStatus::pending);
    m_jobList.saveContext();
    // The save above stores the job before its duration has been read. The callback saves again so
    // that the duration is stored too.
    MediaDuration::readInto(*job, path, this, [this] { m_jobList.saveContext(); });
    m_recorders.application.clearAppAudioRecording();
    if (navigate && openJob)
        openJob(job);
    return job;
}

TranscribeJob* RecordingSheets::registerJob(const QString& path, JobType type)
{
    // The job is titled with the file name alone: "/tmp/take.wav" gives "take.wav", while the full
    // path is kept beside it.
    auto* job = new TranscribeJob(type, QFileInfo(path).fileName(), QString(), path);
    job->setUrl(QUrl::fromLocalFile(path));
    job->setTranslateEngine(m_settings.translateEngine());
    m_jobList.modelContext().insert(job);
    m_jobList.prependJob(job);
    return job;
}

// The view model stops hearing from its recorder at once, before a sheet shown next takes it over.
void RecordingSheets::release(QObject* sheet)
{
    // The presenter reports each sheet it closes, so one that matches none of the three pointers
    // is ignored. The picker only needs the change signal, while the two recording sheets are
    // detached as well.
    if (sheet == m_recordingSheet.data())
        releaseSheet(m_recordingSheet, [this, sheet] { detach(sheet); });
    else if (sheet == m_appStatusSheet.data())
        releaseSheet(m_appStatusSheet, [this, sheet] { detach(sheet); });
    else if (sheet == m_appPickerSheet.data())
        releaseSheet(m_appPickerSheet, [this] { emit sheetsChanged(); });
}

void RecordingSheets::detach(QObject* sheet)
{
    if (auto* recording = qobject_cast<RecordingSheetBase*>(sheet))
        recording->detach();
    emit sheetsChanged();
}
