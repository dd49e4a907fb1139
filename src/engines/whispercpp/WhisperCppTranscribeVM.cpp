/*
 * Takes one audio file through model loading, decoding and record writing, and reports the outcome
 * through its state fields. transcribe() loads an engine on a pool thread and comes back to the
 * main thread in startRun(), which hands the audio to the engine. Decoded batches pass through
 * m_segmenter, which holds words back until their segment closes, and closed segments become
 * records of the job. Setup failures, cancelled runs and completed runs all end in finishRun(),
 * after the state fields are set. A shared atomic flag carries a stop request to the decoding
 * thread and to each later step on the main thread.
 */
#include "engines/whispercpp/WhisperCppTranscribeVM.h"

#include "engines/whispercpp/WhisperCppAsyncBridge.h"
#include "engines/whispercpp/WhisperCppModelVM.h"
#include "model/Console.h"
#include "model/ModeContextService.h"
#include "model/SottovoxModel.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"
#include "model/Vocabulary.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>
#include <climits>

namespace {

std::unique_ptr<WhisperCppEngine> loadWhisperCpp(const QString& modelPath, bool useGPU)
{
    return WhisperCppAsyncBridge::create(modelPath, useGPU);
}

QString yesNo(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}

WhisperCppTranscribeVM::WhisperCppTranscribeVM(ModelContext& modelContext, TranscribeJob* transcribeJob,
                                               SystemSettingVM* systemSettingVM, QObject* parent)
    : WhisperCppTranscribeVM(modelContext, transcribeJob, systemSettingVM, loadWhisperCpp, parent)
{
}

WhisperCppTranscribeVM::WhisperCppTranscribeVM(ModelContext& modelContext, TranscribeJob* transcribeJob,
                                               SystemSettingVM* systemSettingVM,
                                               WhisperCppEngineFactory engineFactory, QObject* parent)
    : QObject(parent),
      m_modelContext(modelContext),
      m_transcribeJob(transcribeJob),
      m_systemSettingVM(systemSettingVM),
      m_engineFactory(std::move(engineFactory))
{
}

// A running inference has nobody left to report to, so it is stopped; the model is freed off the main
// thread because freeing waits for whisper.cpp to let go of it.
WhisperCppTranscribeVM::~WhisperCppTranscribeVM()
{
    *m_isCancelRequested = true;
    if (!m_whisperBridge)
        return;
    // The task takes over this object's reference to the engine, so the engine lives on until
    // cleanup() has returned on the pool thread.
    QThreadPool::globalInstance()->start([engine = std::move(m_whisperBridge)] {
        engine->cleanup();
        printLine(QStringLiteral("WhisperCppTranscribeVM: Released model in deinit"));
    });
}

std::optional<QString> WhisperCppTranscribeVM::whisperCppModelPath(const SottovoxModel& row)
{
    const std::optional<QUrl> file = WhisperCppModelVM::modelFileURL(row);
    return file ? std::optional<QString>(file->toLocalFile()) : std::nullopt;
}

// Expects a non-null model and no other run in progress, because the callback, audio path and
// cancel flag are single fields that this call overwrites. The model row is read only during the
// call itself; the worker gets a copy of its path.
void WhisperCppTranscribeVM::transcribe(const QUrl& audioFile, SottovoxModel* model, const QString& languageCode,
                                        std::function<void()> finished)
{
    printLine(QStringLiteral("Start transcribing, model: ") + model->name() + QStringLiteral(", lanauge: ") + languageCode);
    m_finished = std::move(finished);
    m_audioPath = audioFile.toLocalFile();
    // Cleared up front so that a run whose model fails to load does not report the device of the
    // run before.
    m_device.reset();
    // A stop asked for while the model loads counts for this run; one left from an earlier run does not.
    *m_isCancelRequested = false;
    m_isTranscribing = true;
    emit stateChanged();
    // Capturing this is enough here because loadModel() checks its own guard before it calls back.
    loadModel(model, [this, audioFile, languageCode](std::shared_ptr<WhisperCppEngine> engine) {
        if (!engine)
            return failSetup(WhisperCppAsyncError::notInitialized());
        startRun(std::move(engine), audioFile, languageCode);
    });
}

// The path checks run at once on the calling thread, so a missing model file ends the run,
// finished callback included, before transcribe() returns. Only the load itself is handed to the
// pool.
void WhisperCppTranscribeVM::loadModel(SottovoxModel* model,
                                       std::function<void(std::shared_ptr<WhisperCppEngine>)> loaded)
{
    const std::optional<QString> path = whisperCppModelPath(*model);
    if (!path)
        return failSetup(WhisperCppAsyncError::modelNotFound(QStringLiteral("No model path found")));
    if (!QFileInfo::exists(*path))
        return failSetup(WhisperCppAsyncError::modelNotFound(*path));
    // Read here, on the main thread, so the worker never touches the settings object. A setting
    // that was never made counts as GPU on.
    const bool useGPU = m_systemSettingVM->useGPUWhisperCpp().value_or(true);
    QThreadPool::globalInstance()->start(
        [guard = QPointer(this), factory = m_engineFactory, path = *path, useGPU, loaded = std::move(loaded)] {
            std::shared_ptr<WhisperCppEngine> engine = factory(path, useGPU);
            // Posted to the application object because this runner may be destroyed while the
            // model loads. The guard is tested inside the queued call, on the main thread; if the
            // runner is gone, the engine is simply let go with the lambda.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, engine, loaded] {
                    if (guard)
                        loaded(engine);
                },
                Qt::QueuedConnection);
        });
}

// Sets the error state before finishRun(), since the finished callback reads it.
void WhisperCppTranscribeVM::failSetup(const WhisperCppAsyncError& error)
{
    m_errorMessage = QStringLiteral("Failed to set up Whisper.cpp: ") + error.description();
    m_hasError = true;
    m_isTranscribing = false;
    emit stateChanged();
    finishRun();
}

void WhisperCppTranscribeVM::startRun(std::shared_ptr<WhisperCppEngine> engine, const QUrl& audioFile,
                                      const QString& languageCode)
{
    m_whisperBridge = std::move(engine);
    // Recorded before the cancel check, so a run stopped during loading still tells where its
    // model would have run.
    m_device = m_whisperBridge->device();
    printLine(QStringLiteral("WhisperCppTranscribeVM: Model loaded successfully, runs on ") +
              m_whisperBridge->device());
    // A stop asked for during loading could not reach this engine through abortTranscription(), as
    // it was not yet in m_whisperBridge. The flag is the only trace of it.
    if (*m_isCancelRequested)
        return endAsCancelled();
    m_isCancelled = false;
    m_hasError = false;
    m_transcriptionProgress = 0;
    m_realTimeFactor.reset();
    m_tokensPerSecond.reset();
    // Drops words a previous run left buffered, which would otherwise turn up in this run's first
    // segment.
    m_segmenter.reset();
    emit stateChanged();
    printLine(QStringLiteral("WhisperCppTranscribeVM: Starting runWhisperCppNative..."));
    runWhisperCppNative(audioFile, languageCode);
}

WhisperCppDecodeOptions WhisperCppTranscribeVM::decodeOptions(const QString& languageCode) const
{
    WhisperCppDecodeOptions options;
    // For "auto" the language option keeps its initial value, so the literal word is never passed
    // on as a language code.
    if (languageCode != QLatin1String("auto"))
        options.language = languageCode;
    options.temperature = m_systemSettingVM->temperatureWhisperCpp().value_or(0.0f);
    options.decodingStrategy = rawValue(m_systemSettingVM->whisperCppDecodingStrategy());
    // Clamped as a 64-bit value before narrowing: 3000000000 becomes 2147483647 instead of
    // wrapping round to a negative beam size.
    options.beamSize = int(std::clamp<qint64>(m_systemSettingVM->whisperCppBeamSize(), INT_MIN, INT_MAX));
    options.translate = m_translateTask;
    options.vocabulary = Vocabulary::forJob(m_transcribeJob);
    return options;
}

void WhisperCppTranscribeVM::runWhisperCppNative(const QUrl& audioFile, const QString& languageCode)
{
    // The callbacks may arrive after this runner is destroyed, so those that touch it go through
    // this guard.
    const QPointer<WhisperCppTranscribeVM> guard(this);
    WhisperCppEngine::Callbacks callbacks;
    const QString label = QStringLiteral("Transcribing on ") + m_whisperBridge->device() + "...";
    callbacks.progress = [guard, label](float fraction) {
        if (!guard)
            return;
        guard->m_transcriptionProgress = fraction;
        guard->m_transcriptionProgressLabel = label;
        emit guard->stateChanged();
    };
    callbacks.segments = [guard](const QList<WhisperCppAsyncSegment>& batch) {
        if (guard)
            guard->appendEngineSegments(batch);
    };
    // This check runs on the decoding thread, where a guard could turn null between test and use.
    // It therefore holds the shared flag itself and never touches the runner.
    callbacks.cancel = [flag = m_isCancelRequested] { return flag->load(); };
    m_whisperBridge->transcribe(audioFile.toLocalFile(), decodeOptions(languageCode), std::move(callbacks),
                                [guard](const WhisperCppAsyncOutcome& outcome) {
                                    if (guard)
                                        guard->runEnded(outcome);
                                });
}

// Sorts the outcome into three ends: a cancelled result drops its remaining words, a good result
// is flushed and saved, and an error is recorded by errorArrived(). finishRun() comes last in
// each, because its callback may start the next run.
void WhisperCppTranscribeVM::runEnded(const WhisperCppAsyncOutcome& outcome)
{
    if (const auto* result = std::get_if<WhisperCppAsyncResult>(&outcome)) {
        printLine(QStringLiteral("WhisperCppTranscribeVM: runWhisperCppNative completed"));
        // Decoding can complete before it notices the stop request; the request still wins and the
        // result is not used.
        if (*m_isCancelRequested) {
            printLine(QStringLiteral("WhisperCppTranscribeVM: Cancelled after runWhisperCppNative"));
            return endAsCancelled();
        }
        resultArrived(*result);
    } else {
        errorArrived(std::get<WhisperCppAsyncError>(outcome));
    }
    printLine(QStringLiteral("WhisperCppTranscribeVM: Checking completion status - isCancelRequested: ")
              + yesNo(*m_isCancelRequested));
    // Skipped after a cancelled error: cancelTranscription() has already cleared m_isTranscribing
    // and errorArrived() has released the model. After any other error cleanup() runs a second
    // time and finds no engine.
    if (!*m_isCancelRequested) {
        printLine(QStringLiteral("WhisperCppTranscribeVM: Transcription completed successfully"));
        m_isTranscribing = false;
        cleanup();
    }
    printLine(QStringLiteral("WhisperCppTranscribeVM: Transcription flow complete"));
    emit stateChanged();
    finishRun();
}

void WhisperCppTranscribeVM::resultArrived(const WhisperCppAsyncResult& result)
{
    printLine(QStringLiteral("WhisperCppTranscribeVM: Processing result..."));
    // The job pointer turns null if the job is deleted during the run, and the language is then
    // dropped.
    if (result.language && m_transcribeJob)
        m_transcribeJob->setLanguage(result.language);
    printLine(QStringLiteral("WhisperCppTranscribeVM: Result processed"));
    printLine(QStringLiteral("WhisperCppTranscribeVM: Flushing remaining words..."));
    flushBufferedWords();
    // One save for the language and the last segment: each save waits for the disk.
    ModeContextService::saveContext(m_modelContext);
    printLine(QStringLiteral("WhisperCppTranscribeVM: Flush completed"));
}

// Words still in the segmenter are not flushed on an error, but segments written earlier are not
// taken back.
void WhisperCppTranscribeVM::errorArrived(const WhisperCppAsyncError& error)
{
    if (error.kind() == WhisperCppAsyncError::Kind::transcriptionCancelled) {
        printLine(QStringLiteral("WhisperCppTranscribeVM: Caught transcriptionCancelled error"));
        m_isCancelled = true;
        m_transcriptionProgressLabel = QString();
    } else {
        printLine(QStringLiteral("WhisperCppTranscribeVM: Caught error: ") + error.description());
        // Stopping can surface as some other kind of error, so once a stop was requested any error
        // counts as a cancellation and shows no message.
        if (*m_isCancelRequested) {
            m_isCancelled = true;
            m_transcriptionProgressLabel = QString();
        } else {
            m_errorMessage = QStringLiteral("Transcription failed: ") + namingTheUsersFile(error.description());
            m_hasError = true;
        }
    }
    cleanup();
}

// Errors from reading the audio name the working copy; the user knows the file they added.
QString WhisperCppTranscribeVM::namingTheUsersFile(QString message) const
{
    const QString usersFile = m_transcribeJob ? m_transcribeJob->urlStr() : QString();
    // Replacing an empty string would insert the user's path around every character, and an empty
    // user path would cut the file name out of the message.
    if (m_audioPath.isEmpty() || usersFile.isEmpty())
        return message;
    return message.replace(m_audioPath, usersFile);
}

// Words still buffered are dropped and the model stays loaded until the next run replaces it.
void WhisperCppTranscribeVM::endAsCancelled()
{
    m_isCancelled = true;
    m_isTranscribing = false;
    m_transcriptionProgressLabel = QString();
    emit stateChanged();
    finishRun();
}

// m_finished is emptied before the call, so the callback runs at most once per run and may itself
// call transcribe(), which stores a new one.
void WhisperCppTranscribeVM::finishRun()
{
    if (std::function<void()> finished = std::exchange(m_finished, {}))
        finished();
}

// Does not call the finished callback; that follows when the engine reports its end or, during
// loading, when startRun() sees the flag. The flag is set before the abort, so batches arriving
// from then on are ignored.
void WhisperCppTranscribeVM::cancelTranscription()
{
    m_isCancelled = true;
    *m_isCancelRequested = true;
    m_isTranscribing = false;
    m_hasError = false;
    m_errorMessage.reset();
    m_segmenter.reset();
    m_transcriptionProgress = 0;
    m_transcriptionProgressLabel = QStringLiteral("Cancelling...");
    emit stateChanged();
    // While the first model is loading there is no engine to abort, and the flag alone stops the
    // run.
    if (m_whisperBridge)
        m_whisperBridge->abortTranscription();
    m_transcriptionProgressLabel = QString();
    emit stateChanged();
}

// Can be called again with no model loaded; it then only logs.
void WhisperCppTranscribeVM::cleanup()
{
    printLine(QStringLiteral("WhisperCppTranscribeVM: Cleaning up model"));
    if (m_whisperBridge)
        m_whisperBridge->cleanup();
    m_whisperBridge.reset();
    printLine(QStringLiteral("WhisperCppTranscribeVM: Model cleaned up"));
}

void WhisperCppTranscribeVM::appendEngineSegments(const QList<WhisperCppAsyncSegment>& batch)
{
    if (*m_isCancelRequested)
        return;
    // Only closed segments come back; the words of the open one wait in m_segmenter for a later
    // batch or for flushBufferedWords().
    for (const WhisperCppClosedSegment& closed : m_segmenter.append(batch))
        writeSegment(closed);
    ModeContextService::saveContext(m_modelContext);
    emit stateChanged();
}

void WhisperCppTranscribeVM::flushBufferedWords()
{
    if (*m_isCancelRequested)
        return;
    // No later batch will close the last segment, so it is taken out by hand once decoding has
    // ended.
    if (const std::optional<WhisperCppClosedSegment> last = m_segmenter.flush())
        writeSegment(*last);
}

void WhisperCppTranscribeVM::writeSegment(const WhisperCppClosedSegment& closed)
{
    if (!m_transcribeJob)
        return;
    // The segment joins the job, and with it the job's context.
    auto* segment = new TranscribeSegment(closed.text, m_transcribeJob, closed.start, closed.end, closed.duration,
                                          closed.position);
    m_transcribeJob->appendToOrderedSegmentsCache(segment);
    for (const WhisperCppPendingWord& pending : closed.words) {
        auto* word = new TranscribeWord(segment, pending.start, pending.end, pending.word, pending.probability,
                                        pending.position);
        // Keeps the id the word was given while it was pending, in place of the record's own.
        word->setId(pending.id);
    }
}
