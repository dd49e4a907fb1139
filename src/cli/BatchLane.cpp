/*
 * Takes one input from an address or path to its written export files, as a chain of steps that
 * each start the next when their asynchronous work reports back. An address goes through the
 * downloader first, a file may have a part cut out of it, and then a job is transcribed. Its
 * transcript passes through reflow, speakers, timing and translation before export, and a step
 * that was not asked for hands straight on. The steps share the current job, the stage and the
 * stopping flag, so a lane must be idle before it gets another input.
 */
#include "cli/BatchLane.h"

#include "cli/AppSession.h"
#include "pipeline/MediaListingCheck.h"
#include "model/FileUtils.h"
#include "model/PartFile.h"
#include "model/SottovoxModel.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeJobService.h"
#include "pipeline/JobProgressText.h"
#include "pipeline/MediaDuration.h"
#include "pipeline/TranscribeJobVM.h"
#include "engines/runners/SottovoxTranscribeVM.h"
#include "engines/runners/SpeakerDiarizationVM.h"
#include "engines/whispercpp/WhisperCppTranscribeVM.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"
#include "pipeline/JobDiarization.h"
#include "platform/ApertiumTranslator.h"
#include "processing/JobSubtitleTiming.h"
#include "processing/JobTranslation.h"
#include "processing/SubtitleRuleSettings.h"
#include "processing/SubtitleReflowVM.h"
#include "processing/TranscribeJobExportVM.h"
#include "processing/TranslationVM.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QUrl>

namespace {

constexpr int tickMs = 200;

// A bus name nothing connects to: a script's jobs send no desktop notifications.
QDBusConnection noNotificationBus()
{
    // Constructing by name only looks up a connection opened earlier under that name; with none
    // opened, the result is a disconnected object.
    return QDBusConnection(QStringLiteral("scrivora-cli-no-bus"));
}

} // namespace

BatchLane::BatchLane(Shared shared, QObject* parent)
    : QObject(parent),
      m_shared(shared),
      m_list(shared.session.settings(), shared.jobs, shared.session.sottovox(), shared.session.marlowave(),
             &shared.session.whisperCpp(), shared.session.apple(), shared.session.languageDetect(), noNotificationBus()),
      m_downloader(&shared.session.settings(), shared.session.scheduler())
{
    // The registry loads the store's jobs; this lane's list holds only its own.
    m_list.setJobs({});
    // The timer is only configured here; steps that have progress to show start it, and finish()
    // stops it.
    m_ticker.setInterval(tickMs);
    connect(&m_ticker, &QTimer::timeout, this, &BatchLane::tick);
    // The download publishes its outcome through several fields in one turn; it is read after that turn.
    connect(
        &m_downloader, &YouTubeDownloadYTDLPVM::stateChanged, this,
        [this] {
            // afterFetch() clears m_fetching first, so a second queued signal for the same
            // download does nothing, and neither do state changes from the downloader's stop in
            // dropJob(). When stopping, stop() has already reported the end.
            if (m_fetching && !m_downloader.isDownloading() && !m_stopping)
                afterFetch();
        },
        Qt::QueuedConnection);
}

BatchLane::~BatchLane() = default;

void BatchLane::run(const Input& input, const FileEvent& event, Finished finished)
{
    // The per-file fields are reset because the lane is reused. The job, its view model and the
    // cut folder are already empty here: finish() drops them for every outcome but a stop, and
    // after a stop BatchRun hands out no more inputs.
    m_finished = std::move(finished);
    m_event = event;
    m_stage.clear();
    m_fetchedPath.clear();
    m_mediaPath.clear();
    m_title = input.title;
    m_stopping = false;
    m_transcribed = false;
    m_listing.reset();
    ++m_turn;
    m_fileClock.start();
    m_shared.printer.started(event);
    m_outputFolder = m_shared.plan.folderFor(input);
    // When input.file is set it is the file that gets read, while input.text still supplies the
    // name. A title given with the input wins over that name.
    if (input.isAddress)
        fetch(input.text);
    else
        runFile(input.file.isEmpty() ? input.text : input.file,
                m_title.isEmpty() ? QFileInfo(input.text).fileName() : m_title);
}

void BatchLane::fetch(const QString& address)
{
    enterStage(QStringLiteral("downloading"));
    // Set before the download starts, so that even one that ends at once is recognised by the
    // stateChanged handler.
    m_fetching = true;
    m_ticker.start();
    m_downloader.download(address, DownloadType::audio);
}

void BatchLane::afterFetch()
{
    m_fetching = false;
    m_ticker.stop();
    const std::optional<QUrl> file = m_downloader.downloadedFileURL();
    if (!file)
        return finish(Outcome::failed, m_downloader.errorMessage().value_or(QStringLiteral("the download failed")));
    const QString path = file->toLocalFile();
    // A path here makes startJob() record the job as youtubeAudio instead of judging by the file.
    m_fetchedPath = path;
    const QString title = m_title.isEmpty() ? QFileInfo(path).fileName() : m_title;
    const QStringList outputs = m_shared.plan.pathsFor(m_outputFolder, title);
    // One clash is enough to refuse the input, and it is refused before any transcription time is
    // spent: with txt and srt asked for, an srt already written by this run fails both.
    for (const QString& output : outputs)
        if (m_shared.written.contains(output))
            return finish(Outcome::failed, "its video's title names the same file as another input: " + output);
    runFile(path, title);
}

void BatchLane::runFile(const QString& path, const QString& title)
{
    const QFileInfo info(path);
    if (!info.exists())
        return finish(Outcome::failed, QStringLiteral("no such file"));
    if (const std::optional<QString> refused = FileUtils::notRegularFileReason(path))
        return finish(Outcome::failed, *refused);
    if (!info.isReadable())
        return finish(Outcome::failed, QStringLiteral("the file cannot be read"));
    const QStringList outputs = m_shared.plan.pathsFor(m_outputFolder, title);
    // Every output must exist: if txt and srt are asked for and only the txt is there, the input
    // is done again. This comes before the empty-file check, so an empty input with all its
    // outputs present is skipped, not failed.
    if (m_shared.options.skipExisting
        && std::all_of(outputs.cbegin(), outputs.cend(), [](const QString& output) { return QFileInfo::exists(output); }))
        return finish(Outcome::skipped, {}, outputs);
    if (info.size() == 0)
        return finish(Outcome::failed, QStringLiteral("the file is empty"));
    // The folder is made only after the other checks, so a refused or skipped input leaves no new
    // folder behind. mkpath() also succeeds when the folder already exists.
    if (!QDir().mkpath(m_outputFolder))
        return finish(Outcome::failed, "the output folder " + m_outputFolder + " cannot be made");
    // Kept for exportAll(), which runs long after this call has returned.
    m_outputs = outputs;
    if (m_shared.options.offset || m_shared.options.duration)
        return cutPart(path, title);
    startJob(path, title);
}

void BatchLane::cutPart(const QString& path, const QString& title)
{
    // A non-empty m_mediaPath marks the job as hearing only a part; placeThePart() later relies on
    // it to move the times back.
    m_mediaPath = path;
    // A run folder, so the next run removes it when this one is killed outright.
    Result<std::unique_ptr<RunFolder>> folder = RunFolder::create();
    if (!folder)
        return finish(Outcome::failed, "no folder for the part: " + folder.error().description);
    // The lane owns the folder until dropJob() or removePartialFiles(), because the job reads
    // part.wav from it. A folder with no job yet is also how stop() knows that a cut is running.
    m_cutFolder = std::move(folder.value());
    enterStage(QStringLiteral("converting"));
    const QString part = m_cutFolder->filePath(QStringLiteral("part.wav"));
    // With --offset 90 and --duration 30 the part runs from 90 to 120 seconds of the media;
    // without an offset it starts at 0.
    m_cut.start(path, part, m_shared.options.offset.value_or(0), m_shared.options.duration,
                [this, part, title](const std::optional<QString>& problem) {
                    if (problem)
                        return finish(Outcome::failed, *problem);
                    startJob(part, title);
                });
}

// The job's record is the one an import makes, with the run's model and language.
void BatchLane::startJob(const QString& path, const QString& title)
{
    const QUrl url = QUrl::fromLocalFile(path);
    // The job's type is judged from the whole media, since the name part.wav says nothing about
    // the original, while the job's own URL points at the file it will hear.
    const QUrl media = QUrl::fromLocalFile(m_mediaPath.isEmpty() ? path : m_mediaPath);
    auto* job = new TranscribeJob(m_fetchedPath.isEmpty() ? FileUtils::jobTypeForFile(media) : JobType::youtubeAudio,
                                  title, QString(), path);
    job->setUrl(url);
    job->setTranslateEngine(m_shared.session.settings().translateEngine());
    job->setModel(m_shared.choice.row->name());
    job->setLanguage(m_shared.choice.language.id);
    m_shared.jobs.insert(job);
    m_list.saveContext();
    // A library job's media stay with it, whatever becomes of this run.
    if (m_shared.options.intoLibrary)
        m_downloader.keepDownload();
    m_list.prependJob(job);
    m_job = job;
    // Only a library job needs its duration stored; other jobs are deleted once the input ends.
    if (m_shared.options.intoLibrary)
        MediaDuration::readInto(*job, path, this, [this] { m_list.saveContext(); });
    // The listing is read while the transcription runs. Whichever ends second calls
    // afterListing(): this callback if m_transcribed is set, or afterTranscription() if m_listing
    // is.
    MediaDuration::list(path, this, [this, turn = m_turn](const QString& listing) {
        // afterTranscription() can end a file before its listing is in. A listing asked for in
        // turn 4 that arrives in turn 5 is dropped here.
        if (turn != m_turn)
            return;
        m_listing = listing;
        if (m_transcribed)
            afterListing();
    });
    m_jobVM = m_list.getTranscribeJobVM(job);
    m_jobVM->setSelectedModel(m_shared.choice.row);
    m_jobVM->setSelectedLanguage(m_shared.choice.language);
    if (m_shared.options.translateTask) {
        // The flag is set on both view models that exist, without asking which engine the chosen
        // model uses.
        const TranscribeJobVM::Engines& engines = m_jobVM->engines();
        if (engines.whisperCppTranscribeVM)
            engines.whisperCppTranscribeVM->setTranslateTask(true);
        if (engines.sottovoxTranscribeVM)
            engines.sottovoxTranscribeVM->setTranslateTask(true);
    }
    // No stage is entered here: tick() asks the view model whether it is converting or
    // transcribing and announces the stage itself.
    m_ticker.start();
    // The guarded pointer lets the callback arrive after the lane is gone and do nothing.
    m_jobVM->transcribe([self = QPointer(this)] {
        if (self)
            self->afterTranscription();
    });
}

void BatchLane::afterTranscription()
{
    m_ticker.stop();
    // m_job is a QPointer, so it turns null if the job object is deleted elsewhere during the
    // work.
    if (!m_job)
        return finish(Outcome::failed, QStringLiteral("the job was removed"));
    const JobStatus status = m_job->jobStatus();
    // A stop during transcription is reported here, because stop() only asks the view model to
    // cancel and leaves the end to this callback. A failed status is let through, since the
    // listing may explain it better.
    if (m_stopping || status == JobStatus::cancelled)
        return finish(Outcome::stopped);
    m_transcribed = true;
    if (m_listing)
        afterListing();
}

void BatchLane::afterListing()
{
    // Checked again because a stop can come after the transcription ended but before the listing
    // arrived.
    if (m_stopping)
        return finish(Outcome::stopped);
    if (!m_job)
        return finish(Outcome::failed, QStringLiteral("the job was removed"));
    const JobStatus status = m_job->jobStatus();
    if (status == JobStatus::failed) {
        // The reason found in the listing wins over the job's own message, and the fixed text is
        // used only when the job has none.
        const QString reported = m_job->errorMsg().value_or(QStringLiteral("the transcription failed"));
        return finish(Outcome::failed, MediaListingCheck::failureReason(*m_listing).value_or(reported));
    }
    if (status != JobStatus::completed)
        return finish(Outcome::failed, "the job ended " + rawValue(status));
    // Without a view model or a cached WAV the path stays empty, isFile() is false below and the
    // length check is left out.
    const Result<QString> wav = m_jobVM ? m_jobVM->cachedWavURL() : Result<QString>(QString());
    const QFileInfo audio(wav ? wav.value() : QString());
    // A WAV of 16 kHz mono 16-bit samples: its size tells its length closely enough for a warning.
    const double heard = double(std::max<qint64>(0, audio.size() - 44)) / (16000 * 2);
    // With 44 bytes taken off for the header and 32,000 bytes to a second, a file of 320,044 bytes
    // holds 10 seconds. A shortfall only prints a warning; the job goes on.
    if (audio.isFile())
        if (const std::optional<QString> warning = MediaListingCheck::shortfall(*m_listing, heard))
            m_shared.printer.warned(m_event, *warning);
    placeThePart();
    reflowLines();
}

void BatchLane::placeThePart()
{
    // This runs before the later steps, so reflow, timing and export all work on the media's
    // times.
    if (m_mediaPath.isEmpty())
        return;
    // With an offset of 90, a word at 1.5 to 2 seconds moves to 91.5 to 92. With --duration alone
    // the offset is 0 and the times stay as they are. Segments and words hold separate times, so
    // both must be moved.
    const auto offset = float(m_shared.options.offset.value_or(0));
    for (TranscribeSegment* segment : m_job->orderedSegments()) {
        segment->setStart(segment->start() + offset);
        segment->setEnd(segment->end() + offset);
        for (TranscribeWord* word : segment->words()) {
            word->setStart(word->start() + offset);
            word->setEnd(word->end() + offset);
        }
    }
    // The part is deleted with the cut folder, so the job must point at the whole media from here
    // on.
    m_job->setUrl(QUrl::fromLocalFile(m_mediaPath));
    m_list.saveContext();
}


void BatchLane::reflowLines()
{
    if (!m_shared.options.maxLineLength)
        return labelSpeakers();
    enterStage(QStringLiteral("reflowing"));
    m_ticker.start();
    SubtitleReflowVM* reflow = m_list.getSubtitleReflowVM(m_job);
    reflow->setMode(m_shared.options.splitOnWord ? SubtitleReflowVM::ReflowMode::cues
                                                 : SubtitleReflowVM::ReflowMode::cpl);
    reflow->setMaxCPL(*m_shared.options.maxLineLength);
    // A set m_stepProgress also tells tick() and stop() that a step after the transcript is
    // running. The guarded pointer gives 0 if the view model goes first.
    m_stepProgress = [reflow = QPointer(reflow)] { return reflow ? reflow->progress() : 0.0; };
    whenFinished(reflow->reflow(), [this] { labelSpeakers(); });
}

void BatchLane::labelSpeakers()
{
    if (!m_shared.options.speakers)
        return fitTiming();
    // With no segments there is nobody to label, and the diariser is not started.
    if (m_job->segments().isEmpty())
        return fitTiming();
    enterStage(QStringLiteral("speakers"));
    m_ticker.start();
    SpeakerDiarizationVM* diarization = m_list.getSpeakerDiarizationVM(m_job);
    m_stepProgress = [diarization = QPointer(diarization)] { return diarization ? diarization->diarizatingProgress() : 0.0; };
    m_job->setShowSpeakers(true);
    m_stepProblem.clear();
    // The handler has to disconnect itself, but the connection exists only after connect()
    // returns; the shared pointer lets the lambda hold it beforehand.
    auto ended = std::make_shared<QMetaObject::Connection>();
    *ended = connect(diarization, &SpeakerDiarizationVM::changed, this, [this, diarization, ended] {
        if (diarization->isProcessing())
            return;
        disconnect(*ended);
        // stop() reports the end itself while a step is running, so nothing is left to do here.
        if (m_stopping)
            return;
        // A reason passed to the callback given to JobDiarization::start() takes precedence over
        // the view model's error text.
        if (diarization->hasError() || !m_stepProblem.isEmpty())
            return finish(Outcome::failed, "speakers: " + (m_stepProblem.isEmpty() ? diarization->errorText() : m_stepProblem));
        fitTiming();
    });
    // The handler is connected before the start, so a quick end is not missed. If the start is
    // refused, the handler is taken off and the input fails here.
    if (const Status failed = JobDiarization::start(*m_job, *diarization, [self = QPointer(this)](const QString& reason) {
            if (self)
                self->m_stepProblem = reason;
        })) {
        disconnect(*ended);
        finish(Outcome::failed, "speakers: " + failed->description);
    }
}

void BatchLane::fitTiming()
{
    const TranscribeOptions& options = m_shared.options;
    if ((!options.fixTiming && !options.shiftMs) || m_job->segments().isEmpty())
        return translate();
    enterStage(QStringLiteral("timing"));
    if (options.fixTiming) {
        SubtitleRules rules = SubtitleRuleSettings::load();
        rules.maxLineLength = options.maxLineLength.value_or(rules.maxLineLength);
        rules.maxLines = options.maxLines.value_or(rules.maxLines);
        rules.maxCharactersPerSecond = options.maxCharactersPerSecond.value_or(rules.maxCharactersPerSecond);
        JobSubtitleTiming::fixTiming(m_list.modelContext(), *m_job, rules);
    }
    // The shift comes after the fix, so it moves the corrected cues. The option is in milliseconds
    // and the call takes seconds: -500 becomes -0.5.
    if (options.shiftMs)
        if (const Status refused = JobSubtitleTiming::shift(m_list.modelContext(), *m_job, 0, *options.shiftMs / 1000.0))
            return finish(Outcome::failed, "--shift-ms: " + refused->description);
    translate();
}

void BatchLane::translate()
{
    if (!m_shared.options.translateTo)
        return exportFiles();
    enterStage(QStringLiteral("translating"));
    m_ticker.start();
    TranslationVM* translation = m_list.getTranslationVM(m_job);
    m_job->setTranslateLanguge(*m_shared.options.translateTo);
    m_stepProgress = [translation = QPointer(translation)] { return translation ? translation->progress() : 0.0; };
    // The speakers step uses the same field, so an old message must not be taken for a translation
    // problem.
    m_stepProblem.clear();
    m_translation = std::make_unique<JobTranslation>(
        OnDeviceTranslationRun::Target{m_job, translation, &m_shared.session.languageDetect(), [this] { m_list.saveContext(); }},
        std::make_shared<ApertiumTranslator>(), [this](const QString& notice) { m_stepProblem = notice; });
    // Cleared before the handler is connected, so the handler sees only changes made by the new
    // run.
    translation->setTranslationTask(std::nullopt);
    // The on-device run publishes its task once the translator has a session for the pair.
    auto published = std::make_shared<QMetaObject::Connection>();
    *published = connect(translation, &TranslationVM::translationTaskChanged, this, [this, translation, published] {
        // A change that carries no task is ignored; the first one with a task takes the handler
        // off and hands over to whenTranslated().
        if (const std::optional<QFuture<void>> task = translation->translationTask()) {
            disconnect(*published);
            whenTranslated(*task, translation);
        }
    });
    // Started last, once the handler that waits for the task is in place.
    m_translation->start();
}

void BatchLane::whenTranslated(const QFuture<void>& task, TranslationVM* translationVM)
{
    whenFinished(task, [this, translation = QPointer(translationVM)] {
        // The run's notice comes first, then the view model's error, then the count of failed
        // segments.
        QString problem = m_stepProblem;
        if (problem.isEmpty() && translation)
            problem = translation->errorMessage();
        qsizetype untranslated = 0;
        // Each comparison adds 1 when the segment holds the failure marker. Two such segments
        // among 40 fail the input with "2 segment(s) could not be translated", and no file is
        // exported.
        for (const TranscribeSegment* segment : m_job->orderedSegments())
            untranslated += segment->translatedText() == OnDeviceTranslationRun::failureMarker;
        if (problem.isEmpty() && untranslated > 0)
            problem = QString("%1 segment(s) could not be translated").arg(untranslated);
        if (!problem.isEmpty())
            return finish(Outcome::failed, "translating: " + problem);
        exportFiles();
    });
}

void BatchLane::whenFinished(const QFuture<void>& step, std::function<void()> next)
{
    auto* watcher = new QFutureWatcher<void>(this);
    // Connected before setFuture(), so a future that has already finished still triggers the
    // handler. The stop and job checks here spare each `next` from repeating them.
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, next = std::move(next)] {
        // The watcher is still emitting its signal, so it is deleted later from the event loop.
        watcher->deleteLater();
        m_stepProgress = {};
        if (m_stopping)
            return finish(Outcome::stopped);
        if (!m_job)
            return finish(Outcome::failed, QStringLiteral("the job was removed"));
        next();
    });
    watcher->setFuture(step);
}

void BatchLane::exportFiles()
{
    // After the speakers step this function is still set, so it is cleared before the last stage.
    m_stepProgress = {};
    enterStage(QStringLiteral("exporting"));
    if (const std::optional<QString> failed = exportAll())
        return finish(Outcome::failed, *failed);
    finish(Outcome::done, {}, m_outputs);
}

// The export sheet's own path: its view model, its options, its writers, each file replaced whole.
std::optional<QString> BatchLane::exportAll()
{
    TranscribeJobExportVM exporter(m_job);
    const ExportOptions& options = m_shared.options.exportOptions;
    exporter.setShowTimestamps(options.showTimestamps);
    exporter.setShowMilliseconds(options.showMilliseconds);
    exporter.setShowSpeakers(options.showSpeakers);
    exporter.setTextExportMode(options.textExportMode);
    exporter.setLanguageExportMode(options.languageExportMode);
    exporter.setSrtSpeakerStyle(options.srtSpeakerStyle);
    exporter.setVttSpeakerStyle(options.vttSpeakerStyle);
    // Formats and outputs are paired by index, so the plan's paths must be in the order of the
    // formats. A failure ends the loop; files already written stay in place and stay listed as
    // written.
    for (qsizetype i = 0; i < m_outputs.size(); ++i) {
        exporter.setSelectedFormat(m_shared.options.formats[i]);
        if (const Status failed = exporter.exportToFile(QUrl::fromLocalFile(m_outputs[i])))
            return failed->description;
        m_shared.written.insert(m_outputs[i]);
    }
    return std::nullopt;
}

void BatchLane::tick()
{
    // The sources are tried in order: a download, then a step after the transcript, then the job
    // itself. The job's view model still exists during the later steps, so testing it earlier
    // would report transcription again.
    if (m_downloader.isDownloading())
        return m_shared.printer.progress(m_event, m_stage, m_downloader.progress(), m_stageClock.elapsed() / 1000.0);
    if (m_stepProgress)
        return m_shared.printer.progress(m_event, m_stage, m_stepProgress(), m_stageClock.elapsed() / 1000.0);
    if (!m_jobVM)
        return;
    const bool converting = m_jobVM->isConverting();
    const QString stage = converting ? QStringLiteral("converting") : QStringLiteral("transcribing");
    if (stage != m_stage)
        enterStage(stage);
    const TranscribeJobVM::Engines& engines = m_jobVM->engines();
    const double fraction = converting ? m_jobVM->conversionProgress()
                                       : jobProgressText(m_jobVM, engines.sottovoxTranscribeVM,
                                                         engines.marlowaveTranscribeVM, engines.whisperCppTranscribeVM,
                                                         engines.appleTranscribeVM, nullptr)
                                             .progress;
    m_shared.printer.progress(m_event, m_stage, fraction, m_stageClock.elapsed() / 1000.0);
}

void BatchLane::enterStage(const QString& stage)
{
    m_stage = stage;
    // Restarted for each stage, so progress shows the time spent in the stage; m_fileClock covers
    // the whole input.
    m_stageClock.start();
    m_shared.printer.stage(m_event, stage);
}

void BatchLane::finish(Outcome outcome, const QString& reason, const QStringList& outputs)
{
    m_ticker.stop();
    const double seconds = m_fileClock.elapsed() / 1000.0;
    // The compute device is read from the job, so this must come before dropJob() clears it.
    if (outcome == Outcome::done)
        m_shared.printer.done(m_event, {outputs, seconds, m_job ? m_job->computeDevice() : std::nullopt});
    else if (outcome == Outcome::skipped)
        m_shared.printer.skipped(m_event, outputs);
    else if (outcome == Outcome::failed)
        m_shared.printer.failed(m_event, reason);
    // After a stop the job is kept, because removePartialFiles() needs its id to find the
    // converted audio.
    if (outcome != Outcome::stopped) {
        keepLibraryJob();
        dropJob();
    }
    m_stage.clear();
    // The callback is moved out before it is called, so isBusy() is already false inside it, and a
    // second finish() for the same input calls nobody.
    if (Finished finished = std::exchange(m_finished, {}))
        finished(outcome);
}

void BatchLane::keepLibraryJob()
{
    // A failed job is kept too if it got as far as the store; a skipped input has no job.
    if (!m_shared.options.intoLibrary || !m_job)
        return;
    m_list.saveContext();
    m_shared.libraryJobs.append(m_job->id());
}

// A library job stays in the store as the app left it; any other job, its converted audio and a fetched
// video go once the job's files are written, and so does a fetched video no job took.
void BatchLane::dropJob()
{
    TranscribeJob* job = m_job;
    // The translation run holds pointers to the job and its view model, so it goes before either
    // of them.
    m_translation.reset();
    m_cutFolder.reset();
    m_stepProgress = {};
    m_job.clear();
    m_jobVM.clear();
    if (job) {
        m_list.removeJobVMs(job->id());
        QList<TranscribeJob*> jobs = m_list.jobs();
        jobs.removeAll(job);
        m_list.setJobs(jobs);
        if (!m_shared.options.intoLibrary)
            TranscribeJobService::deleteJobs(m_shared.jobs, job, false);
    }
    m_downloader.stop();
}

void BatchLane::stop()
{
    m_stopping = true;
    // Cutting, fetching and the later steps are reported as stopped at once. A running
    // transcription is only asked to cancel, and its end arrives through afterTranscription().
    if (m_cutFolder && !m_job) {
        m_cut.stop();
        return finish(Outcome::stopped);
    }
    if (m_fetching) {
        // Cleared first, so a state change from stopping the downloader does not lead to
        // afterFetch().
        m_fetching = false;
        m_downloader.stopAndWait();
        return finish(Outcome::stopped);
    }
    if (m_stepProgress && m_job) {
        if (std::optional<QFuture<void>> task = m_list.getTranslationVM(m_job)->translationTask())
            task->cancel();
        m_list.getSpeakerDiarizationVM(m_job)->cancel();
        return finish(Outcome::stopped);
    }
    if (m_jobVM)
        m_jobVM->cancelTranscription();
}

void BatchLane::removePartialFiles()
{
    m_downloader.stopAndWait();
    m_cutFolder.reset();
    if (!m_job)
        return;
    const Result<QString> audio = FileUtils::appSupportSubdirectory(QStringLiteral("audio"));
    if (!audio)
        return;
    // The name is built from the job's id and has to match the one the conversion writes.
    const QString name = m_job->id() + "-audio.wav";
    QFile::remove(QDir(audio.value()).filePath(name));
    PartFile::removeLeftovers(audio.value(), name);
}
