/*
 * Transcribes audio files on a single worker thread and publishes the results on the main thread.
 * transcribe copies what the worker needs into a Run, so work never touches the runner's own
 * members. Engine callbacks queue their changes to the main thread, where they apply only while
 * their Run is still m_run. runEnded then turns the outcome into text, error or cancelled state
 * and calls finished. Cancelling only sets a flag and a stop request; the run still ends through
 * runEnded unless another has replaced it.
 */
#include "engines/runners/SottovoxTranscribeVM.h"

#include "engines/runners/EngineComputeUnits.h"
#include "engines/runners/RuntimeModelHold.h"
#include "engines/runners/TranscriptRecords.h"
#include "model/Console.h"
#include "model/ModeContextService.h"
#include "model/SottovoxModel.h"
#include "model/SottovoxModelUtils.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"

#include "sottovox/Sottovox.h"

#include "mlrt/ThreadCap.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

constexpr const char* modelRepository = "quorvaninc/sottovox-coreml";

} // namespace

// One call of transcribe: what the worker needs, and what it found.
struct SottovoxTranscribeVM::Run {
    // Becomes null when the runner is destroyed, so calls still queued for the main thread can
    // tell that it is gone.
    QPointer<SottovoxTranscribeVM> runner;
    // Shared with the runner's m_whisper, so an engine made in one run is found again by the next,
    // and stays alive while a run uses it.
    std::shared_ptr<Loaded> engine;
    // The run's held models, when a hold lives: they stay loaded after this file.
    std::shared_ptr<HeldRuntimeModels> held;
    sottovox::SottovoxConfig config;
    sottovox::DecodingOptions options;
    std::string path;
    std::stop_source stop;
    // Atomic because the main thread sets it while the decoder's progress callback reads it.
    std::atomic_bool cancelled{false};
    std::function<void()> finished;
    std::optional<QString> setupError;
    std::optional<sottovox::Sottovox::Outcome> outcome;
    std::string device;

    // Runs `change` on the main thread while this is still the runner's current run.
    template <typename Change>
    static void post(const std::weak_ptr<Run>& weak, Change change)
    {
        // The weak pointer is locked only on the main thread, so a change still queued when its
        // run ended or was replaced is dropped instead of altering the next run's values.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, change = std::move(change)] {
                const std::shared_ptr<Run> run = weak.lock();
                if (run && run->runner && run->runner->m_run == run)
                    change(*run->runner);
            },
            Qt::QueuedConnection);
    }

    // Reports the end on the main thread; a run that was replaced meanwhile only tells its caller.
    static void end(const std::shared_ptr<Run>& run)
    {
        // Queued to the same receiver as post, so changes the worker posted earlier are applied
        // first. The strong pointer keeps the run, with its outcome and callback, alive until
        // then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [run] {
                if (run->runner && run->runner->m_run == run)
                    run->runner->runEnded(run);
                else if (run->finished)
                    run->finished();
            },
            Qt::QueuedConnection);
    }
};

SottovoxTranscribeVM::SottovoxTranscribeVM(ModelContext& modelContext, TranscribeJob* job,
                                           SystemSettingVM* systemSettingVM, QObject* parent)
    : TranscribeRunnerState(modelContext, job, systemSettingVM, parent)
{
    // One thread makes runs queue up: a new run starts only after the replaced one has returned,
    // so two runs never use the Loaded engine at once.
    m_worker.setMaxThreadCount(1);
    if (job)
        printLine("init SottovoxTranscribeVM " + job->title() + " " + rawValue(job->jobStatus()));
}

// A run still decoding has nobody left to report to; it stops at its next step and is waited for.
SottovoxTranscribeVM::~SottovoxTranscribeVM()
{
    if (m_run) {
        m_run->cancelled = true;
        m_run->stop.request_stop();
    }
    m_worker.waitForDone();
    printLine(QStringLiteral("deinit SottovoxTranscribeVM"));
}

sottovox::SottovoxConfig SottovoxTranscribeVM::engineConfig(const SottovoxModel& model, const SystemSettingVM& settings)
{
    sottovox::SottovoxConfig config;
    config.verbose = true;
    config.logLevel = sottovox::Logging::LogLevel::info;
    // A row whose id is not in the variant table leaves config.model unset.
    if (const auto variant = SottovoxModelUtils::modelVariants().constFind(model.id());
        variant != SottovoxModelUtils::modelVariants().constEnd())
        config.model = variant->toStdString();
    if (model.modelFolderName())
        config.modelFolder = model.modelFolderName()->toStdString();
    config.modelRepo = modelRepository;
    const mlrt::ComputeUnits encoder = EngineComputeUnits::fromSetting(settings.audioEncoder());
    // The spectrogram feeds the encoder: it takes the card only when the encoder's setting allows one.
    const bool card = encoder == mlrt::ComputeUnits::cpuAndGPU || encoder == mlrt::ComputeUnits::all;
    const mlrt::ComputeUnits mel = card ? mlrt::ComputeUnits::cpuAndGPU : mlrt::ComputeUnits::cpuOnly;
    config.computeOptions = sottovox::ModelComputeOptions{.melCompute = mel,
                                                          .audioEncoderCompute = encoder,
                                                          .textDecoderCompute = EngineComputeUnits::fromSetting(settings.textDecoder()),
                                                          .prefillCompute = mlrt::ComputeUnits::cpuOnly};
    // With downloading off, the model has to come from the folder set above, and transcribe turns
    // away a row that has none.
    config.download = false;
    return config;
}

sottovox::DecodingOptions SottovoxTranscribeVM::decodingOptions(const SystemSettingVM& settings,
                                                                const QString& languageId)
{
    // "auto" leaves the language unset and turns detection on; "de" passes "de" and turns
    // detection off.
    const bool detect = languageId == QLatin1String("auto");
    // Word timestamps have to stay on: the segmenter builds its segments from words alone, so
    // without them no transcript records would be written.
    return sottovox::DecodingOptions{
        .verbose = false,
        .task = sottovox::DecodingTask::transcribe,
        .language = detect ? std::nullopt : std::optional<std::string>(languageId.toStdString()),
        .temperature = settings.temperature(),
        .temperatureIncrementOnFallback = 0.2f,
        .temperatureFallbackCount = 5,
        .sampleLength = 224,
        .topK = 5,
        .usePrefillPrompt = settings.promptPrefill(),
        .usePrefillCache = settings.cachePrefill(),
        .detectLanguage = detect,
        .skipSpecialTokens = false,
        .withoutTimestamps = false,
        .wordTimestamps = true,
        .clipTimestamps = {},
        .windowClipTime = 1.0f,
        .suppressBlank = false,
        .compressionRatioThreshold = 2.4f,
        .logProbThreshold = -1.0f,
        .firstTokenLogProbThreshold = -1.5f,
        .noSpeechThreshold = 0.6f,
    };
}

void SottovoxTranscribeVM::transcribe(const QUrl& audioFile, SottovoxModel* model, const QString& languageId,
                                      std::function<void()> finished)
{
    printLine("Start transcribing, model: " + model->name() + ", lanauge: " + languageId);
    // The old run is told to stop but not waited for. Once m_run points to the new run, the old
    // one's posted changes are ignored, though its finished callback is still called.
    if (m_run) {
        m_run->cancelled = true;
        m_run->stop.request_stop();
    }
    auto run = std::make_shared<Run>();
    run->runner = this;
    run->engine = m_whisper;
    run->held = RuntimeModelHold::current();
    // Settings and model row are read here, before the worker starts, so the worker sees fixed
    // copies and later changes to either do not affect this run.
    run->config = engineConfig(*model, *systemSettingVM());
    run->options = decodingOptions(*systemSettingVM(), languageId);
    if (m_translateTask)
        run->options.task = sottovox::DecodingTask::translate;
    run->path = audioFile.toLocalFile().toStdString();
    run->finished = std::move(finished);
    if (!model->modelFolderName()) {
        // A row never downloaded has nothing to load, so it fails now rather than on the worker.
        m_run = run;
        run->setupError = QStringLiteral("Transcription failed: Model folder is not set.");
        // Called directly rather than queued, so finished runs before transcribe returns.
        return runEnded(run);
    }
    startRun(std::move(run));
}

void SottovoxTranscribeVM::startRun(std::shared_ptr<Run> run)
{
    // Replacing m_run before the resets shuts out the previous run's queued changes, which could
    // otherwise fill the cleared values again.
    m_run = run;
    setIsTranscribing(true);
    setIsCancelled(false);
    setError(std::nullopt);
    m_transcription.clear();
    setTranscriptionProgress(0);
    m_timings.reset();
    m_device.reset();
    m_realTimeFactor.reset();
    m_tokensPerSecond.reset();
    m_segmenter.reset();
    emit stateChanged();
    m_worker.start([run] { work(run); });
}

// The log says where the work runs, and again when a failed device leaves it to the processor; the job
// keeps the last place.
void SottovoxTranscribeVM::noteDevice(const std::string& device)
{
    // Called with each progress report, so an unchanged place is skipped: reports of A, A, B log
    // two lines and leave B.
    const QString place = QString::fromStdString(device);
    if (place.isEmpty() || m_device == place)
        return;
    printLine(QStringLiteral("Sottovox: runs on ") + place);
    m_device = place;
}

void SottovoxTranscribeVM::work(const std::shared_ptr<Run>& run)
{
    // The callbacks below are stored in an engine that the run itself holds; a strong pointer in
    // them would form a cycle and keep the run alive.
    const std::weak_ptr<Run> weak = run;
    Loaded& loaded = *run->engine;
    // Dropping the old engine before creating another means this runner does not hold two at once.
    if (loaded.engine && (loaded.model != run->config.model || loaded.folder != run->config.modelFolder))
        loaded = Loaded{};
    if (!loaded.engine) {
        // If creation fails, loaded stays empty, so the next run tries again.
        auto created = run->held ? run->held->sottovox(run->config) : sottovox::Sottovox::create(run->config);
        if (!created) {
            run->setupError = "Failed to set up Sottovox: " + QString::fromStdString(created.error().message());
            return Run::end(run);
        }
        loaded = Loaded{created.value(), run->config.model, run->config.modelFolder};
    }
    std::shared_ptr<sottovox::Sottovox>& engine = loaded.engine;
    // A kept engine still has the callbacks of its previous run, so they are set anew for each
    // run.
    engine->segmentDiscoveryCallback = [weak](const std::vector<sottovox::TranscriptionSegment>& segments) {
        Run::post(weak, [segments](SottovoxTranscribeVM& runner) { runner.appendEngineSegments(segments); });
    };
    // Only the loading state shows a label here; every other model state clears it.
    engine->modelStateCallback = [weak](std::optional<sottovox::ModelState>, sottovox::ModelState state) {
        Run::post(weak, [state](SottovoxTranscribeVM& runner) {
            runner.setTranscriptionProgressLabel(state == sottovox::ModelState::loading
                                                     ? std::optional<QString>(QStringLiteral("Loading model..."))
                                                     : std::nullopt);
        });
    };
    engine->transcriptionStateCallback = [weak](sottovox::TranscriptionState state) {
        Run::post(weak, [state](SottovoxTranscribeVM& runner) { runner.transcriptionStateArrived(int(state)); });
    };
    const std::shared_ptr<sottovox::Progress> progress = engine->progress();
    const std::weak_ptr<sottovox::Sottovox> weakEngine = engine;
    progress->setObserver([weak, weakEngine](double fraction) {
        const std::shared_ptr<sottovox::Sottovox> owner = weakEngine.lock();
        // Timings and device are read on the reporting thread and travel as copies, so the main
        // thread never has to touch the engine.
        const std::optional<sottovox::TranscriptionTimings> timings =
            owner ? std::optional(owner->currentTimings()) : std::nullopt;
        const std::string device = owner ? owner->device() : std::string();
        Run::post(weak, [fraction, timings, device](SottovoxTranscribeVM& runner) {
            // A cancelled run stays in m_run until it ends, so its late reports still get here and
            // would overwrite the values that cancelTranscription reset.
            if (runner.isCancelled())
                return;
            runner.m_timings = timings;
            runner.setTranscriptionProgress(fraction);
            runner.noteDevice(device);
        });
    });
    progress->reportChange();
    const mlrt::ThreadCap threads(run->held ? run->held->threadsPerFile() : 0);
    // A cancel reaches the engine in two ways: this callback returns false and the token reports
    // the stop request.
    run->outcome = engine->transcribeFile(
        run->path, run->options,
        [weak](const sottovox::TranscriptionProgress&) -> std::optional<bool> {
            const std::shared_ptr<Run> current = weak.lock();
            return current && !current->cancelled;
        },
        run->stop.get_token());
    // The engine may be kept for later runs, so the observer of this one is removed before it
    // ends.
    progress->setObserver({});
    run->device = engine->device();
    // Held models may serve other runs, so they are left loaded. Otherwise the models are freed,
    // while the engine object stays in Loaded for the next run.
    if (!run->held)
        engine->unloadAllModels();
    // Has to come last: the main thread reads outcome and device once this is delivered.
    Run::end(run);
}

void SottovoxTranscribeVM::transcriptionStateArrived(int state)
{
    const auto value = sottovox::TranscriptionState(state);
    setTranscriptionProgressLabel(QString::fromStdString(sottovox::description(value)) + QStringLiteral("..."));
    // Posts arrive in order, so segments reported before this state are already in the segmenter,
    // and its leftover words become the last record.
    if (value == sottovox::TranscriptionState::finished)
        flushBufferedWords();
}

void SottovoxTranscribeVM::runEnded(const std::shared_ptr<Run>& run)
{
    if (run->setupError) {
        setError(run->setupError);
    } else if (run->outcome && *run->outcome) {
        // The device may have changed since the last progress report, so the final one is noted
        // too.
        noteDevice(run->device);
        const sottovox::Sottovox::ResultList& results = run->outcome->value();
        // An empty result list leaves the transcription blank and the job's language as it was.
        if (!results.empty()) {
            m_transcription = QString::fromStdString(results.front()->text());
            if (TranscribeJob* job = transcribeJob())
                job->setLanguage(QString::fromStdString(results.front()->language()));
            ModeContextService::saveContext(modelContext());
        }
    } else if (run->outcome) {
        const sottovox::WhisperError& error = run->outcome->error();
        // Any error after a cancel counts as cancelled, so stopping a run does not show up as a
        // failed transcription.
        if (error == sottovox::cancellationError() || run->cancelled)
            setIsCancelled(true);
        else
            setError("Transcription failed: " + QString::fromStdString(error.message()));
    }
    setIsTranscribing(false);
    // Cleared before finished is called, because that callback may start another run; clearing
    // afterwards would wipe the new one.
    m_run.reset();
    if (run->finished)
        run->finished();
}

void SottovoxTranscribeVM::cancelTranscription()
{
    // m_run is kept, so the worker's end still reaches runEnded and the caller's finished callback
    // runs.
    if (m_run) {
        m_run->cancelled = true;
        m_run->stop.request_stop();
    }
    setIsCancelled(true);
    resetRunState();
    // Drops the words still waiting for a closing mark; they are not written.
    m_segmenter.reset();
}

void SottovoxTranscribeVM::appendEngineSegments(const std::vector<sottovox::TranscriptionSegment>& segments)
{
    // Segments posted before the cancel can still arrive after it, when the segmenter has already
    // been reset.
    if (isCancelled())
        return;
    for (const SottovoxSegmenter::Segment& closed : m_segmenter.append(segments))
        writeSegment(closed);
    emit stateChanged();
}

// A cancelled run writes nothing more: its buffered words would land after the counters were reset.
void SottovoxTranscribeVM::flushBufferedWords()
{
    if (isCancelled())
        return;
    if (const std::optional<SottovoxSegmenter::Segment> last = m_segmenter.flush()) {
        writeSegment(*last);
        ModeContextService::saveContext(modelContext());
    }
}

void SottovoxTranscribeVM::writeSegment(const SottovoxSegmenter::Segment& closed)
{
    TranscriptRecords::write(transcribeJob(), closed);
}
