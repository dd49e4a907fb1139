#include "engines/runners/MarlowaveTranscribeVM.h"

#include "engines/runners/EngineComputeUnits.h"
#include "engines/runners/RuntimeModelHold.h"
#include "engines/runners/TranscriptRecords.h"
#include "model/Console.h"
#include "model/ModeContextService.h"
#include "model/SottovoxModel.h"
#include "model/SystemSettingVM.h"

#include "marlowave/AsrManager.h"
#include "marlowave/AsrModels.h"
#include "marlowave/WavFileReader.h"

#include "mlrt/ThreadCap.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

namespace {

constexpr double sampleRate = 16000.0;

marlowave::AsrModelVersion packageVersion(AsrModelVersion version)
{
    return version == AsrModelVersion::v2 ? marlowave::AsrModelVersion::v2 : marlowave::AsrModelVersion::v3;
}

QString text(const marlowave::Error& error)
{
    return QString::fromStdString(error.description());
}

} // namespace

// One call of transcribe: what the worker needs and what it holds between pieces. The manager and the
// samples are touched only by the worker while a step runs, and by the main thread between steps.
struct MarlowaveTranscribeVM::Run {
    QPointer<MarlowaveTranscribeVM> runner;
    std::function<void()> finished;
    marlowave::AsrModelVersion version = marlowave::AsrModelVersion::v3;
    mlrt::ModelConfiguration configuration;
    // The run's held models, when a hold lives: they stay loaded after this file.
    std::shared_ptr<HeldRuntimeModels> held;
    std::string path;
    std::shared_ptr<marlowave::AsrManager> manager;
    std::optional<marlowave::AsrModels> models;
    std::vector<float> samples;
    std::size_t nextSample = 0;
    std::size_t pieces = 0;
    std::size_t piece = 0;

    // Models in, samples read: an error's text, or nothing.
    std::optional<QString> prepare();
    marlowave::Result<marlowave::AsrModels> loadModels() const;

    void releaseModels()
    {
        if (const std::shared_ptr<marlowave::AsrManager> released = std::exchange(manager, nullptr))
            released->cleanup();
        models.reset();
    }
    // A run nobody follows any more still tells its caller it ended.
    void abandon()
    {
        releaseModels();
        if (finished)
            std::exchange(finished, {})();
    }
};

struct MarlowaveTranscribeVM::PieceOutcome {
    std::optional<marlowave::ASRResult> result;
    QString failure;
    std::size_t samples = 0;
    std::string device;
};

marlowave::Result<marlowave::AsrModels> MarlowaveTranscribeVM::Run::loadModels() const
{
    if (held)
        return held->parakeet(version, configuration);
    auto folder = marlowave::AsrModels::download(std::nullopt, false, version);
    if (!folder)
        return folder.error();
    return marlowave::AsrModels::load(folder.value(), configuration, version);
}

std::optional<QString> MarlowaveTranscribeVM::Run::prepare()
{
    auto loaded = loadModels();
    if (!loaded)
        return text(loaded.error());
    // The blank token follows the vocabulary, whatever the model's size.
    marlowave::ASRConfig config = marlowave::ASRConfig::defaultConfig();
    config.tdtConfig.blankId = int(loaded->vocabulary.size());
    manager = std::make_shared<marlowave::AsrManager>(config);
    manager->initialize(loaded.value());
    models = loaded.value();
    auto read = marlowave::WavFileReader::read16kMono(path);
    if (!read)
        return text(read.error());
    samples = std::move(read.value());
    pieces = (samples.size() + pieceSamples - 1) / pieceSamples;
    return std::nullopt;
}

MarlowaveTranscribeVM::MarlowaveTranscribeVM(ModelContext& modelContext, TranscribeJob* job,
                                             SystemSettingVM* systemSettingVM, QObject* parent)
    : TranscribeRunnerState(modelContext, job, systemSettingVM, parent)
{
    m_worker.setMaxThreadCount(1);
}

MarlowaveTranscribeVM::~MarlowaveTranscribeVM()
{
    m_worker.waitForDone();
}

// Runs work on the worker, then `then` on the main thread while the run is still this runner's own.
template <typename Work, typename Then>
void MarlowaveTranscribeVM::onWorker(const std::shared_ptr<Run>& run, Work work, Then then)
{
    m_worker.start([run, work, then] {
        auto outcome = std::make_shared<decltype(work(*run))>(work(*run));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [run, outcome, then] {
                if (run->runner && run->runner->m_run == run)
                    (run->runner->*then)(run, *outcome);
                else
                    run->abandon();
            },
            Qt::QueuedConnection);
    });
}

void MarlowaveTranscribeVM::transcribe(const QUrl& audioFile, SottovoxModel* model, const QString& languageId,
                                       std::function<void()> finished)
{
    printLine("Start transcribing, model: " + model->name() + ", lanauge: " + languageId);
    const std::optional<AsrModelVersion> version = model->asrModelVersion();
    if (!version) {
        setError(QStringLiteral("Model not initialized."));
        if (finished)
            finished();
        return;
    }
    auto run = std::make_shared<Run>();
    run->runner = this;
    run->finished = std::move(finished);
    run->version = packageVersion(*version);
    run->configuration = marlowave::AsrModels::defaultConfiguration();
    run->configuration.computeUnits = EngineComputeUnits::fromSetting(systemSettingVM()->parakeetComputeUnits());
    run->held = RuntimeModelHold::current();
    run->path = audioFile.toLocalFile().toStdString();
    m_run = run;
    m_segmenter.reset();
    m_transcription.clear();
    m_device.reset();
    resetRunState();
    setIsCancelled(false);
    setIsTranscribing(true);
    setTranscriptionProgressLabel(QStringLiteral("Transcribing..."));
    onWorker(run, [](Run& work) { return work.prepare(); }, &MarlowaveTranscribeVM::prepared);
}

void MarlowaveTranscribeVM::prepared(const std::shared_ptr<Run>& run, const std::optional<QString>& failure)
{
    if (failure)
        return fail(run, *failure);
    if (run->samples.empty()) {
        flushBufferedWords();
        return endRun(run);
    }
    noteDevice(run->models->device());
    startPiece(run);
}

// A piece shorter than the recogniser's one-second minimum (only ever the last) is padded with
// silence, so a file's short tail is recognised instead of failing the whole run.
void MarlowaveTranscribeVM::startPiece(const std::shared_ptr<Run>& run)
{
    if (isCancelled()) {
        resetTranscriptionState();
        return endRun(run);
    }
    const std::size_t begin = run->nextSample;
    const std::size_t count = std::min(pieceSamples, run->samples.size() - begin);
    auto job = [begin, count](Run& work) {
        std::vector<float> piece(work.samples.begin() + std::ptrdiff_t(begin),
                                 work.samples.begin() + std::ptrdiff_t(begin + count));
        piece.resize(std::max(piece.size(), std::size_t(marlowave::AsrManager::minimumSamples)), 0.0f);
        const mlrt::ThreadCap threads(work.held ? work.held->threadsPerFile() : 0);
        auto result = work.manager->transcribe(piece, marlowave::AudioSource::microphone);
        const std::string device = work.models->device();
        return result ? PieceOutcome{std::move(result.value()), {}, count, device}
                      : PieceOutcome{{}, text(result.error()), count, device};
    };
    onWorker(run, job, &MarlowaveTranscribeVM::pieceDone);
}

// A cancel takes effect before the next piece: the piece that was in flight is still merged.
void MarlowaveTranscribeVM::pieceDone(const std::shared_ptr<Run>& run, const PieceOutcome& outcome)
{
    if (!outcome.result && isCancelled()) {
        resetTranscriptionState();
        return endRun(run);
    }
    noteDevice(outcome.device);
    if (!outcome.result)
        return fail(run, outcome.failure);
    m_transcription += QString::fromStdString(outcome.result->text);
    // Times past the piece's real end fall in its padding.
    const double pieceSeconds = double(outcome.samples) / sampleRate;
    std::vector<marlowave::TokenTiming> tokens = outcome.result->tokenTimings.value_or(std::vector<marlowave::TokenTiming>{});
    for (marlowave::TokenTiming& token : tokens) {
        token.startTime = std::min(token.startTime, pieceSeconds);
        token.endTime = std::min(token.endTime, pieceSeconds);
    }
    mergeTokensIntoWords(tokens);
    m_segmenter.advance(float(pieceSeconds));
    run->nextSample += outcome.samples;
    ++run->piece;
    setTranscriptionProgress(double(run->piece) / double(run->pieces));
    if (run->nextSample < run->samples.size())
        return startPiece(run);
    flushBufferedWords();
    endRun(run);
}

// The log says where the work runs, and again when a failed device leaves it to the processor; the job
// keeps the last place.
void MarlowaveTranscribeVM::noteDevice(const std::string& device)
{
    const QString place = QString::fromStdString(device);
    if (m_device == place)
        return;
    printLine(QStringLiteral("Marlowave: runs on ") + place);
    m_device = place;
}

void MarlowaveTranscribeVM::mergeTokensIntoWords(const std::vector<marlowave::TokenTiming>& tokens)
{
    for (const MarlowaveSegmenter::Segment& closed : m_segmenter.mergeTokens(tokens))
        TranscriptRecords::write(transcribeJob(), closed);
    emit stateChanged();
}

void MarlowaveTranscribeVM::flushBufferedWords()
{
    if (const std::optional<MarlowaveSegmenter::Segment> last = m_segmenter.flush())
        TranscriptRecords::write(transcribeJob(), *last);
    ModeContextService::saveContext(modelContext());
}

void MarlowaveTranscribeVM::fail(const std::shared_ptr<Run>& run, const QString& message)
{
    setError(message);
    printLine(message);
    endRun(run);
}

void MarlowaveTranscribeVM::endRun(const std::shared_ptr<Run>& run)
{
    m_run.reset();
    if (isTranscribing())
        setIsTranscribing(false);
    run->abandon();
}

void MarlowaveTranscribeVM::resetTranscriptionState()
{
    resetRunState();
}
