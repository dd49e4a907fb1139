// The run of one job: start, WAV preparation, engine dispatch, the end of the run, and cancelling.
#include "pipeline/TranscribeJobVM.h"

#include "engines/runners/AppleTranscribeVM.h"
#include "engines/runners/MarlowaveTranscribeVM.h"
#include "engines/runners/SottovoxTranscribeVM.h"
#include "engines/whispercpp/WhisperCppTranscribeVM.h"
#include "model/Console.h"
#include "model/FileUtils.h"
#include "model/ModelContext.h"
#include "model/PartFile.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/WavHeader.h"
#include "pipeline/AudioConversionService.h"
#include "pipeline/NotificationService.h"
#include "pipeline/TranscribeJobListVM.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QUrl>

#include <utility>

namespace {

// Callers may pass no callback, and calling an empty std::function throws, so the run's exits go
// through here.
void call(const TranscribeJobVM::Done& done)
{
    if (done)
        done();
}

bool isMeetingRecording(JobType type)
{
    return type == JobType::recording || type == JobType::app_recording;
}

// Only a whole file in the engines' format with some audio is reused; a cut-off one is made again.
bool isReusable(const QString& wavPath)
{
    // A file that cannot be read counts as not reusable, which sends a job's first run on to
    // prepare one. The check for audio bytes is made only here: prepareWavFile copies a complete
    // WAV that has a header and no samples, but a later run will not reuse that copy.
    const Result<WavHeader> header = WavHeader::read(wavPath);
    return header && header.value().isPcm16kMono() && header.value().isComplete() && header.value().dataBytes > 0;
}

} // namespace

bool TranscribeJobVM::anyJobRunning() const
{
    // The registry's list may contain this view model's own job. That does no harm in transcribe,
    // which has already returned if its own job is running.
    const QList<TranscribeJob*> jobs = m_transcribeJobListVM.jobs();
    return std::any_of(jobs.cbegin(), jobs.cend(), [](const TranscribeJob* job) {
        return job->jobStatus() == JobStatus::running;
    });
}

// Checks everything that can be checked without waiting before the job is marked as running. Each
// early exit calls done as well, so done means that this attempt is over, not that a transcript
// exists.
void TranscribeJobVM::transcribe(Done done)
{
    TranscribeJob* job = m_job;
    // A job already running is not started a second time.
    if (!job || job->jobStatus() == JobStatus::running)
        return call(done);
    if (anyJobRunning()) {
        job->setJobStatus(JobStatus::queued);
        if (Status failed = m_modelContext.save())
            printLine("Failed to save job status: " + failed->localizedDescription());
        return call(done);
    }
    const std::optional<QUrl> media = job->url();
    if (!media)
        return failRun("Media file not found: " + job->urlStr(), done);
    const QString mediaPath = media->toLocalFile();
    // This comes before the readability test because a directory can also be readable, and would
    // otherwise get through as media.
    if (const std::optional<QString> refused = FileUtils::notRegularFileReason(mediaPath))
        return failRun(*refused, done);
    if (!QFileInfo(mediaPath).isReadable()) {
        return failRun("Cannot read the media file: " + mediaPath, done);
    }
    const Result<QString> wavPath = cachedWavURL();
    if (!wavPath)
        return failRun(wavPath.error().localizedDescription(), done);
    // With both missing, the model is reported first. The reason is stored in the job and also
    // shown on the page through errorMessage. No segments are held yet at this point, so the old
    // transcript needs no settling.
    if (!m_selectedModel || !m_selectedLanguage) {
        job->setErrorMsg(m_selectedModel ? "No target language selected" : "No model selected");
        job->setJobStatus(JobStatus::failed);
        if (Status failed = m_modelContext.save())
            return failRun(failed->localizedDescription(), done);
        if (!m_selectedModel)
            reportNoModelSelected();
        else
            reportNoTargetLanguage();
        return call(done);
    }
    beginRun(*media, wavPath.value(), done);
}

// Nothing has waited since the slot was found free, so no other start can come in between.
void TranscribeJobVM::beginRun(const QUrl& media, const QString& wavPath, Done done)
{
    // The snapshot must be taken before the engine can write. Taken later, it would include new
    // segments, and these would be removed as if they belonged to the old transcript.
    holdPreviousSegments();
    m_job->setErrorMsg(std::nullopt);
    m_job->setJobStatus(JobStatus::running);
    // Storing the pair in the job lets selectModel and selectLanguage offer the same choice again
    // next time.
    m_job->setModel(m_selectedModel->name());
    m_job->setLanguage(m_selectedLanguage->id);
    if (Status failed = m_modelContext.save())
        return failRun(failed->localizedDescription(), done);
    printLine(media.toString());
    printLine(QUrl::fromLocalFile(wavPath).toString());
    if (isReusable(wavPath)) {
        printLine("Reusing existing wav file at " + wavPath);
        return runEngine(wavPath, done);
    }
    printLine("Converting input to wav...");
    // Preparation may end on a later turn of the event loop, when this view model may be gone. The
    // callback therefore holds a QPointer and its own copies of the path and done, and still calls
    // done if the object no longer exists.
    prepareWavFile(media.toLocalFile(), wavPath,
                   [self = QPointer(this), wavPath, done](const std::optional<ConversionError>& error) {
                       if (!self)
                           return call(done);
                       if (error)
                           return self->failRun(error->errorDescription(), done);
                       self->runEngine(wavPath, done);
                   });
}

// A job cancelled while its audio was prepared goes no further; one whose model row went meanwhile fails.
void TranscribeJobVM::runEngine(const QString& wavPath, Done done)
{
    if (!m_job || m_job->jobStatus() == JobStatus::cancelled)
        return call(done);
    if (!m_selectedModel || !m_selectedLanguage)
        return failRun("No model selected", done);
    // The end of the run sets the job's status, message, device and export fields without saving
    // them. This save stores them before done runs, and if it fails the job becomes failed, even
    // one that had just completed.
    dispatchToEngine(wavPath, m_selectedModel, *m_selectedLanguage, [self = QPointer(this), done] {
        if (!self)
            return call(done);
        if (Status failed = self->m_modelContext.save())
            return self->failRun(failed->localizedDescription(), done);
        call(done);
    });
}

// A cancelled job stays cancelled whatever went wrong after the cancel.
void TranscribeJobVM::failRun(const QString& description, Done done)
{
    printLine("Failed: " + description);
    // Settling comes before the test for a cancelled job, so that the held segments are released
    // in that case too. Segments the run already wrote replace the old ones; without any, the old
    // transcript stays.
    settlePreviousSegments(false);
    if (m_job && m_job->jobStatus() != JobStatus::cancelled) {
        m_job->setErrorMsg(description);
        m_job->setJobStatus(JobStatus::failed);
        m_modelContext.save();
    }
    call(done);
}

Result<QString> TranscribeJobVM::cachedWavURL() const
{
    const Result<QString> folder = FileUtils::appSupportSubdirectory("audio");
    if (!folder)
        return folder.error();
    // The name depends on the job's id alone, so all runs of a job share one file, which is what
    // lets beginRun skip the conversion.
    return folder.value() + "/" + (m_job ? m_job->id() : QString()) + "-audio.wav";
}

// The old segments leave the store with their words, so a re-run leaves no orphaned rows behind.
void TranscribeJobVM::deleteAllSegments()
{
    if (!m_job)
        return;
    for (TranscribeSegment* segment : m_job->segments())
        m_modelContext.remove(segment);
    // The cache is emptied together with the rows, so that it does not go on listing removed
    // segments.
    m_job->setOrderedSegmentsCache({});
    if (Status failed = m_modelContext.save())
        printLine("Failed to delete segments: " + failed->description);
}

// Remembers the segments present before the run and watches the job for the first one that is not
// among them. With A and B held, nothing happens until the engine adds C; then A and B are removed
// and C stays.
void TranscribeJobVM::holdPreviousSegments()
{
    if (!m_job)
        return;
    m_previousSegments.clear();
    for (TranscribeSegment* segment : m_job->segments())
        m_previousSegments.append(segment);
    // Without this, every re-run would add another connection to the same slot.
    QObject::disconnect(m_replacementWatch);
    // The queued connection lets the code that changed the job finish first, so old segments are
    // not removed in the middle of its update.
    m_replacementWatch = connect(m_job, &TranscribeJob::changed, this, &TranscribeJobVM::dropPreviousOnceReplaced,
                                 Qt::QueuedConnection);
}

void TranscribeJobVM::dropPreviousOnceReplaced()
{
    if (!m_job || m_previousSegments.isEmpty())
        return;
    // Segments are compared by identity, not by text or time, so a new segment with the same words
    // still counts as a replacement. One such segment is enough to drop all the held ones.
    for (TranscribeSegment* segment : m_job->segments())
        if (!m_previousSegments.contains(segment))
            return dropPreviousSegments();
}

void TranscribeJobVM::settlePreviousSegments(bool completed)
{
    // The queued watch may not have been delivered yet when the run ends, so the check is made
    // once more directly.
    dropPreviousOnceReplaced();
    // A completed run replaces the old transcript even if it produced no segment at all, for
    // example from silence.
    if (completed)
        dropPreviousSegments();
    // Ending the watch and clearing the list keeps later edits, such as an inserted segment, from
    // being taken for the output of a run.
    QObject::disconnect(m_replacementWatch);
    m_previousSegments.clear();
}

// The old segments leave the store with their words, so a re-run leaves no orphaned rows behind.
void TranscribeJobVM::dropPreviousSegments()
{
    bool removed = false;
    // The member is emptied before the first removal, so a change notification caused by the
    // removals finds nothing left to drop. Held segments that were deleted meanwhile read as null
    // and are skipped.
    for (const QPointer<TranscribeSegment>& segment : std::exchange(m_previousSegments, {}))
        if (segment) {
            m_modelContext.remove(segment);
            removed = true;
        }
    if (removed)
        if (Status failed = m_modelContext.save())
            printLine("Failed to delete segments: " + failed->description);
}

// The file's header decides, not its name: other WAV encodings, rates and layouts go through the converter.
void TranscribeJobVM::prepareWavFile(const QString& input, const QString& output, PrepareCompletion completion)
{
    // There are three ways on. A complete 16 kHz mono PCM file is copied, a header with an
    // impossible format fails at once, and the rest is converted, including a cut-off WAV and
    // input whose header cannot be read for another reason.
    const Result<WavHeader> header = WavHeader::read(input);
    if (header && header.value().isPcm16kMono() && header.value().isComplete())
        copyWavFile(input, output, std::move(completion));
    else if (!header && header.error().code == WavHeader::impossibleFormat)
        failPreparation(header.error(), header.error().description, std::move(completion));
    else
        convertWavFile(input, output, std::move(completion));
}

// An hour of audio is a copy of over 100 MB, too long for the GUI thread on a slow disk.
void TranscribeJobVM::copyWavFile(const QString& input, const QString& output, PrepareCompletion completion)
{
    // At 16,000 samples a second and 2 bytes each, 3,600 seconds make 115,200,000 bytes. The
    // worker only carries the QPointer along; it is tested and used back on the application's
    // thread.
    QThreadPool::globalInstance()->start([self = QPointer(this), input, output, completion = std::move(completion)] {
        QFile stale(output);
        // The existence test matters because removing a missing file reports failure, which would
        // turn a first copy into an error. If an old output cannot be removed, no copy is
        // attempted.
        const Status failed = stale.exists() && !stale.remove()
                                  ? AppError{"TranscribeJobVM", 1, stale.errorString(), {}}
                                  : PartFile::copy(input, output);
        // The result is posted to the application object rather than to this view model. A call
        // posted to a deleted object is dropped, and the completion would then never run.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, failed, completion] {
            if (self)
                self->finishCopy(failed, completion);
            else
                completion(failed ? ConversionError::conversionFailed(*failed) : std::optional<ConversionError>());
        });
    });
}

void TranscribeJobVM::finishCopy(const Status& failed, const PrepareCompletion& completion)
{
    if (failed)
        return failPreparation(*failed, "Failed to copy WAV file: " + failed->description, completion);
    // The fields are written directly and announced with one signal, so observers do not see a
    // half-updated state. The completion comes last because it may start the engine straight away.
    m_conversionProgress = 1;
    m_isCompleted = true;
    m_isConverting = false;
    m_hasError = false;
    m_errorMessage.reset();
    emit changed();
    completion(std::nullopt);
}

// The message is for the page, through errorMessage, while the completion receives the underlying
// error wrapped as a ConversionError. The text stored in the job can therefore differ from the one
// on the page.
void TranscribeJobVM::failPreparation(const AppError& error, const QString& message, PrepareCompletion completion)
{
    m_conversionProgress = 0;
    m_isCompleted = false;
    m_isConverting = false;
    m_hasError = true;
    m_errorMessage = message;
    emit changed();
    completion(ConversionError::conversionFailed(error));
}

void TranscribeJobVM::convertWavFile(const QString& input, const QString& output, PrepareCompletion completion)
{
    m_isConverting = true;
    m_isCompleted = false;
    m_errorMessage.reset();
    m_conversionProgress = 0;
    emit changed();
    const QPointer self(this);
    // The returned conversion is kept so that cancelTranscription can stop it while it is in
    // flight.
    m_conversion = AudioConversionService::convertToWav(
        input, output,
        [self](float fraction) {
            if (self)
                self->set(self->m_conversionProgress, fraction);
        },
        [self, completion = std::move(completion)](const std::optional<ConversionError>& error) {
            if (self) {
                self->m_isConverting = false;
                if (error) {
                    self->m_hasError = true;
                    self->m_errorMessage = error->errorDescription();
                } else {
                    self->m_isCompleted = true;
                    // Progress is set to the full value here, whatever fraction was reported last.
                    self->m_conversionProgress = 1;
                }
                emit self->changed();
            }
            // This stands outside the test for the view model, so whoever waits for the
            // preparation is told even when the page's state no longer exists.
            completion(error);
        });
}

void TranscribeJobVM::reportNoModelSelected()
{
    // The optional is spelled out because set deduces one type from both arguments, and a bare
    // string literal would not match the field's type. Using this object as the context drops the
    // call if it is deleted first.
    QMetaObject::invokeMethod(
        this, [this] { set(m_errorMessage, std::optional<QString>("No model selected")); }, Qt::QueuedConnection);
}

void TranscribeJobVM::reportNoTargetLanguage()
{
    QMetaObject::invokeMethod(
        this, [this] { set(m_errorMessage, std::optional<QString>("No target language selected")); },
        Qt::QueuedConnection);
}

void TranscribeJobVM::dispatchToEngine(const QString& wavPath, SottovoxModel* model, const LanguageOption& language,
                                       Done done)
{
    if (!m_job)
        return call(done);
    if (model->modelType() == ModelType::whisper)
        return runEngine(m_engines.sottovoxTranscribeVM, wavPath, model, language, done);
    if (model->modelType() == ModelType::apple)
        return runEngine(m_engines.appleTranscribeVM, wavPath, model, language, done);
    if (model->modelType() == ModelType::marlowave)
        return runEngine(m_engines.marlowaveTranscribeVM, wavPath, model, language, done);
    // A type that none of the branches serves, such as vantreel, ends here. No runner will ever
    // report back for it, so the outcome is announced directly.
    if (model->modelType() != ModelType::whisperCpp) {
        failWithoutEngine(*model);
        return notifyOutcome(done);
    }
    runEngine(m_engines.whisperCppTranscribeVM, wavPath, model, language, done);
}

// One body serves all the runner classes without a common interface; each needs only transcribe,
// hasError and errorMessage. The definition lives in this source, so calls that need a new
// instantiation belong here too.
template <typename Runner>
void TranscribeJobVM::runEngine(Runner* runner, const QString& wavPath, SottovoxModel* model,
                                const LanguageOption& language, Done done)
{
    runner->transcribe(QUrl::fromLocalFile(wavPath), model, language.id, [self = QPointer(this), runner = QPointer(runner), done] {
        if (!self || !runner)
            return call(done);
        std::optional<QString> engineError;
        // From here on an empty engineError means success, so a runner that failed without a
        // message is given a general one.
        if (runner->hasError())
            engineError = runner->errorMessage().value_or("Transcription failed");
        std::optional<QString> device;
        // Whether the runner has a device method is decided at compile time; for one without it,
        // the device stays empty.
        if constexpr (requires { runner->device(); })
            device = runner->device();
        self->finishEngineRun(engineError, device, done);
    });
}

// A row of an engine this system lacks fails its job instead of leaving it running.
void TranscribeJobVM::failWithoutEngine(SottovoxModel& model)
{
    const QString message =
        QString("No transcription engine for model \"%1\" (type \"%2\")").arg(model.name(), rawValue(model.modelType()));
    printLine("Failed: " + message);
    // No engine ran, so the previous transcript normally stays. This comes before the cancelled
    // check so that the held segments are released either way.
    settlePreviousSegments(false);
    if (m_job->jobStatus() == JobStatus::cancelled)
        return;
    m_job->setErrorMsg(message);
    m_job->setJobStatus(JobStatus::failed);
}

// The runner's reason goes into the job, so the failure can be read where the job is shown; a finished run
// keeps where it computed, for engines that say.
void TranscribeJobVM::finishEngineRun(const std::optional<QString>& engineError, const std::optional<QString>& device,
                                      Done done)
{
    if (!m_job)
        return call(done);
    // Only a run that neither failed nor was cancelled counts as completed. A run that fails after
    // writing three segments keeps those three and loses the old ones; one that fails before its
    // first keeps the old transcript.
    settlePreviousSegments(!engineError && m_job->jobStatus() != JobStatus::cancelled);
    if (m_job->jobStatus() != JobStatus::cancelled) {
        if (engineError) {
            printLine("Failed: " + *engineError);
            m_job->setErrorMsg(engineError);
        }
        if (!engineError) {
            // An empty device is stored too, so the value from an earlier run on another engine
            // does not linger.
            m_job->setComputeDevice(device);
            if (device)
                printLine("Transcribed on " + *device);
        }
        // The status is set last, so that code reacting to it finds the message or device already
        // in place.
        m_job->setJobStatus(engineError ? JobStatus::failed : JobStatus::completed);
    }
    notifyOutcome(done);
}

void TranscribeJobVM::notifyOutcome(Done done)
{
    const JobStatus status = m_job->jobStatus();
    const auto afterNotification = [self = QPointer(this), done] {
        // The status is read again because the job may have been cancelled or deleted while the
        // notification was being sent. Only a job that is still completed goes on to export; in
        // the other cases just done is called.
        if (!self || !self->m_job || self->m_job->jobStatus() != JobStatus::completed)
            return call(done);
        if (self->m_systemSettingVM.useLLMSummarization() == true)
            self->generateTitleSummary();
        self->handOverToExport();
        call(done);
    };
    // A cancelled job sends no notification and goes straight to the callback, which then only
    // calls done.
    const bool finished = status == JobStatus::completed || status == JobStatus::failed;
    if (m_systemSettingVM.enableNotifications() == true && finished)
        NotificationService::sendTranscriptionNotification(m_job->title(), status == JobStatus::completed,
                                                           afterNotification, m_notificationBus);
    else
        afterNotification();
}

// There is no on-device language model on this system, so there is no title or description to generate.
void TranscribeJobVM::generateTitleSummary() {}

// Meeting recordings follow the meeting setting and always export next to their source; other jobs
// follow their own automatic-export fields, which the export queue reads.
void TranscribeJobVM::handOverToExport()
{
    // The hand-over itself is the change from completed to exporting. For a meeting recording, the
    // settings overwrite the job's own export fields; with the setting off or no formats given,
    // the job stays completed.
    if (isMeetingRecording(m_job->type())) {
        const std::optional<QString> formats = m_systemSettingVM.meetingAutoExportFormats();
        if (m_systemSettingVM.autoExportAfterMeetingTranscribe() != true || !formats || formats->isEmpty())
            return;
        m_job->setAutoExport(true);
        m_job->setAutoExportFormat(formats);
        m_job->setAutoExportToSourcePath(true);
        m_job->setJobStatus(JobStatus::exporting);
        return;
    }
    const std::optional<QString> formats = m_job->autoExportFormat();
    if (m_job->autoExport() == true && formats && !formats->isEmpty())
        m_job->setJobStatus(JobStatus::exporting);
}

// Stops the engine of a running job and any conversion in flight; the job ends "cancelled" whatever it was.
void TranscribeJobVM::cancelTranscription()
{
    if (!m_job)
        return;
    // Only a running job can have an engine at work; for a queued one, changing the status is
    // enough.
    if (m_job->jobStatus() == JobStatus::running && m_selectedModel) {
        switch (m_selectedModel->modelType()) {
        case ModelType::whisper:
            m_engines.sottovoxTranscribeVM->cancelTranscription();
            break;
        case ModelType::marlowave:
            m_engines.marlowaveTranscribeVM->setIsCancelled(true);
            m_engines.marlowaveTranscribeVM->resetTranscriptionState();
            break;
        case ModelType::whisperCpp:
            m_engines.whisperCppTranscribeVM->cancelTranscription();
            break;
        case ModelType::apple:
            m_engines.appleTranscribeVM->cancelTranscription();
            break;
        // dispatchToEngine starts no runner for this type, so there is nothing to stop.
        case ModelType::vantreel:
            break;
        }
    }
    // The status must change before the conversion is cancelled. The conversion's completion leads
    // to failRun or runEngine, and both leave a cancelled job as it is; in the reverse order the
    // cancel could end up recorded as a failure.
    m_job->setJobStatus(JobStatus::cancelled);
    if (m_conversion)
        m_conversion->cancel();
    if (Status failed = m_modelContext.save())
        printLine("Failed to cancel transcribe: " + failed->description);
}
