/*
 * Recognises one audio file on a single worker thread and brings phrases, words and progress back
 * to the main thread. transcribe() makes a Run, stores it in m_run, checks the locale and starts
 * the worker; results return through Run::post and the outcome through Run::end. m_run marks the
 * current run, so late results of a replaced or cancelled run are dropped while its caller still
 * hears that it ended. checkLocaleSupport() has to set m_transcriber before startAnalysis() reads
 * it.
 */
#include "engines/runners/AppleTranscribeVM.h"

#include "engines/runners/PocketSphinxFileTranscriber.h"
#include "engines/runners/PocketSphinxModels.h"
#include "model/Console.h"
#include "model/PlatformNames.h"
#include "model/RawEnum.h"
#include "model/SottovoxModel.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>

#include <algorithm>
#include <atomic>

namespace {

const QHash<QString, QString>& localeTable()
{
    static const QHash<QString, QString> table{
        {"en", "en-US"}, {"zh", "zh-CN"}, {"yue", "yue-CN"}, {"da", "da-DK"}, {"nl", "nl-NL"}, {"fr", "fr-FR"},
        {"de", "de-DE"}, {"tr", "tr-TR"}, {"it", "it-IT"}, {"ja", "ja-JP"}, {"ko", "ko-KR"}, {"no", "nb-NO"},
        {"pt", "pt-BR"}, {"es", "es-ES"}, {"sv", "sv-SE"}, {"vi", "vi-VN"},
    };
    return table;
}

AppError localeError(const QString& description)
{
    return AppError{QStringLiteral("AppleTranscribe"), 2, description, {}};
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Shared by the runner, the worker task and the queued calls, so it can outlive the runner. The
// stop flag is atomic because the main thread sets it while the worker is running; the runner
// pointer is read on the main thread and turns null when the runner is destroyed.
struct AppleTranscribeVM::Run {
    QPointer<AppleTranscribeVM> runner;
    std::function<void()> finished;
    std::atomic<bool> stop{false};

    // Hands a change to the main thread; it is dropped once this run is no longer the runner's.
    static void post(const std::shared_ptr<Run>& run, std::function<void(AppleTranscribeVM&)> change)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak = std::weak_ptr<Run>(run), change = std::move(change)] {
                // The weak pointer keeps a waiting change from prolonging a run that has ended.
                // Comparing with m_run also drops changes of a run that has since been replaced.
                const std::shared_ptr<Run> current = weak.lock();
                if (current && current->runner && current->runner->m_run == current)
                    change(*current->runner);
            },
            Qt::QueuedConnection);
    }

    // A run that was replaced or cancelled still tells its own caller that it has ended.
    static void end(const std::shared_ptr<Run>& run, Status outcome)
    {
        // The application object is the receiver, not the runner, so the call still arrives after
        // the runner is gone. Qt delivers queued calls to one receiver in posting order, so
        // segments posted earlier by the worker are applied before the end is handled.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [run, outcome = std::move(outcome)] {
                if (run->runner && run->runner->m_run == run)
                    run->runner->runEnded(run, outcome);
                else if (run->finished)
                    run->finished();
            },
            Qt::QueuedConnection);
    }
};

AppleTranscribeVM::AppleTranscribeVM(ModelContext& modelContext, TranscribeJob* job, SystemSettingVM* systemSettingVM,
                                     QObject* parent)
    : TranscribeRunnerState(modelContext, job, systemSettingVM, parent)
{
    // With one thread, a new run's task waits in the pool until the task of the run it replaced
    // has returned.
    m_worker.setMaxThreadCount(1);
    if (job)
        printLine(QStringLiteral("init AppleTranscribeVM ") + job->title() + QLatin1Char(' ')
                  + rawValue(job->jobStatus()));
}

AppleTranscribeVM::~AppleTranscribeVM()
{
    // The flag goes up before the wait so that the recogniser can end early. The end it queues is
    // delivered when the runner is gone, and then calls the caller's callback directly.
    if (m_run)
        m_run->stop = true;
    m_worker.waitForDone();
    printLine(QStringLiteral("deinit AppleTranscribeVM"));
}

QString AppleTranscribeVM::localeForLanguage(const QString& languageCode)
{
    return localeTable().value(languageCode, languageCode);
}

// A supported locale passes even when it is not installed; the lack of models shows up later, in
// startAnalysis(). An unsupported one returns before m_transcriber is assigned, so the previous
// locale's models stay there, and transcribe() stops on the error without using them.
Status AppleTranscribeVM::checkLocaleSupport(const QString& localeId)
{
    const PocketSphinxModels models = PocketSphinxModels::system();
    const bool supported = models.supportedLocales().contains(localeId);
    const bool installed = models.installedLocales().contains(localeId);
    printLine(QStringLiteral("Locale: %1, Supported: %2, Installed: %3").arg(localeId, boolText(supported), boolText(installed)));
    if (!supported)
        return localeError(PlatformNames::forThisSystem(
            QStringLiteral("Language '%1' is not supported by Apple Speech Recognition.").arg(localeId)));
    if (!installed)
        installSpeechAssets(localeId);
    m_transcriber = models.files(localeId);
    return std::nullopt;
}

void AppleTranscribeVM::installSpeechAssets(const QString& localeId)
{
    printLine(QStringLiteral("Assets for '%1' not installed. Requesting system download.").arg(localeId));
    printLine(QStringLiteral("Could not create asset installation request for '%1'").arg(localeId));
}

// The model supplies just a name for the log; the language alone picks the speech models.
void AppleTranscribeVM::transcribe(const QUrl& audioFile, SottovoxModel* model, const QString& languageId,
                                   std::function<void()> finished)
{
    printLine(PlatformNames::forThisSystem(QStringLiteral("Start transcribing with Apple Intelligence, model: "))
              + (model ? model->name() : QString()) + QStringLiteral(", language: ") + languageId);
    // The old run may go on for a while, but replacing m_run below makes its remaining results
    // stale. Its own callback still runs when its worker task ends.
    if (m_run)
        m_run->stop = true;
    auto run = std::make_shared<Run>();
    run->runner = this;
    run->finished = std::move(finished);
    m_run = run;
    setIsTranscribing(true);
    // A Status that holds a value is a failure. On this path the callback runs before transcribe()
    // returns, whereas later failures reach it through the event loop.
    if (Status failed = checkLocaleSupport(localeForLanguage(languageId))) {
        setError(PlatformNames::forThisSystem(QStringLiteral("Failed to set up Apple Speech Recognition: "))
                 + failed->localizedDescription());
        setIsTranscribing(false);
        // Cleared before the callback, so a callback that starts another transcription finds no
        // current run to stop.
        m_run.reset();
        if (run->finished)
            run->finished();
        return;
    }
    // A cancellation left over from an earlier run would make resultsArrived() and
    // appendResultSegment() discard this run's phrases.
    setIsCancelled(false);
    setError(std::nullopt);
    m_transcription.clear();
    m_lastSegmentPosition = 0;
    setTranscriptionProgress(0);
    setTranscriptionProgressLabel(QStringLiteral("Transcribing..."));
    startAnalysis(run, localeForLanguage(languageId), audioFile.toLocalFile());
}

// A locale supported but not installed has no models; the run then fails like any other analysis.
void AppleTranscribeVM::startAnalysis(const std::shared_ptr<Run>& run, const QString& localeId, const QString& wavPath)
{
    // Ending through the queue gives this failure the same path as one from the worker: runEnded()
    // records the error and then calls back.
    if (!m_transcriber) {
        Run::end(run, localeError(QStringLiteral("No speech model is installed for '%1'.").arg(localeId)));
        return;
    }
    printLine(QStringLiteral("Starting speech analysis"));
    // The task takes its own copy of the model files, because a later transcribe() may assign
    // m_transcriber on the main thread while this task is still reading.
    m_worker.start([run, files = *m_transcriber, wavPath] {
        const auto utterances = [&run](std::vector<PocketSphinxUtterance> closed) {
            Run::post(run, [closed = std::move(closed)](AppleTranscribeVM& runner) { runner.resultsArrived(closed); });
        };
        // The run is whole only once its last segments are in, so the audio's end counts as 99 %.
        const auto progress = [&run](double fraction) {
            Run::post(run, [fraction](AppleTranscribeVM& runner) {
                if (!runner.isCancelled())
                    runner.setTranscriptionProgress(std::min(fraction, 0.99));
            });
        };
        // Both callbacks refer to the task's own run pointer, which lives until the task returns.
        // The end is posted after this call so that it queues behind the last phrases and
        // progress.
        Status outcome = PocketSphinxFileTranscriber::run(files, wavPath, run->stop, utterances, progress);
        Run::end(run, std::move(outcome));
    });
}

void AppleTranscribeVM::resultsArrived(const std::vector<PocketSphinxUtterance>& utterances)
{
    for (const PocketSphinxUtterance& utterance : utterances) {
        // Checked again for each phrase, since appending one emits stateChanged() and a handler of
        // that signal may cancel the run.
        if (isCancelled())
            return;
        TranscribeSegment* segment = appendResultSegment(utterance.text, float(utterance.start), float(utterance.end),
                                                         float(utterance.end - utterance.start));
        if (!segment)
            continue;
        // Word positions start at 0 again in each segment; a phrase of three words gets 0, 1 and
        // 2.
        qint64 position = 0;
        for (const PocketSphinxWord& word : utterance.words)
            new TranscribeWord(segment, float(word.start), float(word.end), word.word, word.probability, position++);
    }
}

TranscribeSegment* AppleTranscribeVM::appendResultSegment(const QString& text, float start, float end, float duration)
{
    TranscribeJob* job = transcribeJob();
    const QString trimmed = text.trimmed();
    if (isCancelled() || !job || trimmed.isEmpty())
        return nullptr;
    // The position advances only for a segment that is written, so blank phrases leave no gap:
    // "a", " " and "b" give two segments at positions 0 and 1.
    auto* segment = new TranscribeSegment(trimmed, job, start, end, duration, m_lastSegmentPosition);
    ++m_lastSegmentPosition;
    job->appendToOrderedSegmentsCache(segment);
    emit stateChanged();
    return segment;
}

void AppleTranscribeVM::runEnded(const std::shared_ptr<Run>& run, const Status& outcome)
{
    // The run stays alive through the queued call's own pointer. Clearing m_run first lets the
    // callback start a new run that this method does not wipe out afterwards.
    m_run.reset();
    if (outcome)
        failRun(outcome->localizedDescription());
    else if (!isCancelled())
        finishRun();
    if (run->finished)
        run->finished();
}

void AppleTranscribeVM::failRun(const QString& message)
{
    printLine(QStringLiteral("Failed to process audio: ") + message);
    setError(QStringLiteral("Failed to process audio: ") + message);
    setIsTranscribing(false);
}

// The whole text follows the segments' positions, whatever order they were appended in.
void AppleTranscribeVM::finishRun()
{
    // Without a job the text becomes empty. Otherwise segments "Hello" at 0 and "world" at 1 give
    // "Hello world"; equal positions keep the order of the cache.
    QList<TranscribeSegment*> segments = transcribeJob() ? transcribeJob()->orderedSegmentsCache() : QList<TranscribeSegment*>();
    std::stable_sort(segments.begin(), segments.end(),
                     [](const TranscribeSegment* a, const TranscribeSegment* b) { return a->position() < b->position(); });
    QStringList texts;
    for (const TranscribeSegment* segment : segments)
        texts << segment->text();
    m_transcription = texts.join(QLatin1Char(' '));
    setIsTranscribing(false);
    setTranscriptionProgress(1);
    setTranscriptionProgressLabel(std::nullopt);
}

void AppleTranscribeVM::cancelTranscription()
{
    printLine(QStringLiteral("Cancelling transcription"));
    if (m_run) {
        m_run->stop = true;
        // Once m_run is empty, changes still queued are dropped and the run's end goes straight to
        // its caller's callback, bypassing runEnded(), so stopping sets no error.
        m_run.reset();
    }
    setIsCancelled(true);
    m_lastSegmentPosition = 0;
    resetRunState();
    setTranscriptionProgressLabel(std::nullopt);
}
