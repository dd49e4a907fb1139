#include "cli/TranscribeCommand.h"

#include "cli/AppNotice.h"
#include "cli/AppSession.h"
#include "cli/BatchRun.h"
#include "cli/CliHelp.h"
#include "cli/CliOutput.h"
#include "cli/EngineLog.h"
#include "cli/RunFolder.h"
#include "cli/StoreRefusal.h"
#include "cli/StopSignals.h"
#include "cli/TranscribeArguments.h"
#include "cli/EngineNames.h"
#include "engines/runners/RuntimeModelHold.h"
#include "engines/whispercpp/WhisperCppDecoding.h"
#include "engines/whispercpp/WhisperCppLoadedModel.h"
#include "model/FileUtils.h"
#include "model/SottovoxModel.h"
#include "model/TranslateLanguageUtils.h"
#include "pipeline/DownloadFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

const QString command = QStringLiteral("transcribe");

// Given threads, a batch runs as many files side by side as it has threads (a job's decoding gains less
// from more threads than from another file at once), and a shorter list gives each file more threads.
int laneCount(const TranscribeOptions& options, qsizetype inputs)
{
    return options.threads ? int(std::clamp<qsizetype>(inputs, 1, *options.threads)) : 1;
}

ProgressStyle styleFor(const TranscribeOptions& options, std::FILE* out)
{
    if (options.json)
        return ProgressStyle::json;
    return ::isatty(::fileno(out)) ? ProgressStyle::bar : ProgressStyle::lines;
}

// What the chosen model and the app's translation engine cannot do is refused before any work.
std::optional<QString> unsupported(const TranscribeOptions& options, const ModelChoice& choice, AppSession& session)
{
    const ModelType type = choice.row->modelType();
    if (options.translateTask && type != ModelType::whisper && type != ModelType::whisperCpp)
        return "--task translate needs a Whisper model (engine sottovox or whispercpp); "
               + EngineNames::name(type) + " only transcribes";
    if (options.speakers == SpeakerMode::offline)
        return QStringLiteral("--speakers offline: the app has no offline diarisation to run; use --speakers online");
    if (!options.translateTo)
        return std::nullopt;
    QStringList codes;
    for (const LanguageOption& option : TranslateLanguageUtils::languagesFor(session.settings().translateEngine()))
        codes.append(option.id);
    if (!codes.contains(*options.translateTo))
        return "--translate-to: \"" + *options.translateTo + "\" is not a language the translation engine offers ("
               + codes.join(", ") + ")";
    if (choice.language.id == *options.translateTo)
        return "--translate-to: the speech is already in \"" + *options.translateTo + "\"";
    return std::nullopt;
}

// Jobs outside the library live in a store of their own that goes with the run.
struct JobStore {
    std::unique_ptr<RunFolder> folder;
    std::unique_ptr<ModelContext> store;

    void remove()
    {
        if (folder)
            folder->remove();
    }
};

// The catalogue's model, or the user's own file checked as a download is.
Result<ModelChoice> chooseModel(const TranscribeOptions& options, AppSession& session,
                                std::unique_ptr<SottovoxModel>& ownRow)
{
    if (!options.modelFile)
        return ModelChoice::choose(session, options.engine, options.model, options.language);
    Result<std::unique_ptr<SottovoxModel>> row = ModelChoice::ownFile(*options.modelFile);
    if (!row)
        return row.error();
    ownRow = std::move(row.value());
    return ModelChoice::withLanguage(session, ownRow.get(), options.language);
}

// Refusals of what the inputs and the naming options cannot do together.
std::optional<QString> inputsProblem(const TranscribeOptions& options, const QList<Input>& inputs)
{
    if (options.outputName && inputs.size() != 1)
        return QString("--output-name names the files of one input; this run has %1").arg(inputs.size());
    if (std::none_of(inputs.cbegin(), inputs.cend(), [](const Input& input) { return input.isStandardInput(); }))
        return std::nullopt;
    if (options.intoLibrary)
        return QStringLiteral("- cannot go --into-library: a library job keeps its media file, and standard input "
                              "leaves none");
    if (::isatty(STDIN_FILENO))
        return QStringLiteral("-: standard input is a terminal; pipe the audio in");
    return std::nullopt;
}

// Every engine on the processor for this run; the settings themselves are not saved.
void keepOnTheProcessor(SystemSettingVM& settings)
{
    settings.setUseGPU(false);
    settings.setUseGPUWhisperCpp(false);
    settings.setAudioEncoder(ComputeUnits::cpu);
    settings.setTextDecoder(ComputeUnits::cpu);
    settings.setParakeetComputeUnits(ComputeUnits::cpu);
}

// The audio on standard input is read whole into the run's folder before any work, so it is a file as any other.
// A pipe is read to its end, however slowly its writer fills it.
Status readStandardInput(QList<Input>& inputs, const JobStore& own)
{
    for (Input& input : inputs) {
        if (!input.isStandardInput())
            continue;
        input.file = own.folder->filePath(QStringLiteral("stdin"));
        QFile copy(input.file);
        if (!copy.open(QIODevice::WriteOnly))
            return AppError{"Input", 1, "-: standard input cannot be kept in " + input.file + ": " + copy.errorString(), {}};
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, chunk.data(), size_t(chunk.size()));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return AppError{"Input", 1, "-: standard input cannot be read: " + QString::fromLocal8Bit(std::strerror(errno)), {}};
            if (got == 0)
                break;
            if (copy.write(chunk.constData(), got) != got)
                return AppError{"Input", 1, "-: standard input cannot be kept in " + input.file + ": " + copy.errorString(), {}};
        }
    }
    return std::nullopt;
}

Result<ModelContext*> jobStore(AppSession& session, bool intoLibrary, JobStore& own)
{
    if (intoLibrary)
        return &session.store();
    Result<std::unique_ptr<RunFolder>> folder = RunFolder::create();
    if (!folder)
        return folder.error();
    own.folder = std::move(folder.value());
    const QString storePath = own.folder->filePath(QStringLiteral("jobs.store"));
    Result<std::unique_ptr<ModelContext>> opened = ModelContext::open(storePath);
    if (!opened)
        return AppError{"Store", 1, StoreRefusal::sentence("The run's own store", storePath, opened.error()), {}};
    own.store = std::move(opened.value());
    return own.store.get();
}

// What runs killed outright left: their folders, their jobs' converted audio and their unfinished downloads.
void removeLeftovers(AppSession& session)
{
    const Result<QString> audio = FileUtils::appSupportSubdirectory(QStringLiteral("audio"));
    if (audio)
        RunFolder::removeLeftovers(audio.value());
    if (const std::optional<QUrl> saveFolder = session.settings().audioSavePath(); saveFolder && saveFolder->isLocalFile())
        DownloadFolder::sweep(saveFolder->toLocalFile());
}

} // namespace

int TranscribeCommand::run(const QStringList& arguments, std::FILE* out)
{
    const TranscribeArguments::Outcome parsed = TranscribeArguments::parse(arguments);
    if (std::holds_alternative<TranscribeArguments::HelpAsked>(parsed)) {
        CliOutput::text(out, CliHelp::transcribe());
        return 0;
    }
    if (const auto* wrong = std::get_if<TranscribeArguments::UsageError>(&parsed))
        return CliOutput::usageError(command, wrong->message);
    const TranscribeOptions& options = std::get<TranscribeOptions>(parsed);
    if (options.verbose)
        EngineLog::route(true);

    const Result<QList<Input>> expanded = InputList::expand(options.inputs, options.recursive);
    if (!expanded)
        return CliOutput::usageError(command, expanded.error().description);
    QList<Input> all = expanded.value();
    if (const std::optional<QString> refused = inputsProblem(options, all))
        return CliOutput::usageError(command, *refused);
    if (options.outputName)
        all.first().title = *options.outputName;
    const OutputPlan plan(options.outFolder, options.formats, options.flat);
    if (const std::optional<QString> refused = plan.problem(all))
        return CliOutput::usageError(command, *refused);
    QList<Input> inputs = options.shard ? InputList::shard(all, *options.shard) : all;

    Result<std::unique_ptr<AppSession>> session = AppSession::open();
    if (!session)
        return CliOutput::refusal(session.error().description);
    std::unique_ptr<SottovoxModel> ownRow;
    const Result<ModelChoice> choice = chooseModel(options, *session.value(), ownRow);
    if (!choice)
        return CliOutput::usageError(command, choice.error().description);
    if (options.noGpu)
        keepOnTheProcessor(session.value()->settings());
    if (const std::optional<QString> refused = unsupported(options, choice.value(), *session.value()))
        return CliOutput::usageError(command, *refused);
    removeLeftovers(*session.value());
    JobStore own;
    const Result<ModelContext*> jobs = jobStore(*session.value(), options.intoLibrary, own);
    if (!jobs)
        return CliOutput::refusal(jobs.error().description);
    if (const Status failed = readStandardInput(inputs, own)) {
        CliOutput::error(failed->description);
        own.remove();
        return 1;
    }

    const int lanes = laneCount(options, inputs.size());
    const WhisperCppLoadedModel::KeepLoaded keepModels;
    if (options.threads)
        WhisperCppDecoding::setThreadCount(*options.threads / lanes);
    const RuntimeModelHold runtimeModels(options.threads ? *options.threads / lanes : 0);
    const std::unique_ptr<ProgressPrinter> printer = makeProgressPrinter(styleFor(options, out), out);
    QSet<QString> written;
    QStringList libraryJobs;
    BatchRun batch({*session.value(), *jobs.value(), choice.value(), options, plan, *printer, written, libraryJobs},
                   inputs, lanes);
    StopSignals stops;
    QObject::connect(&stops, &StopSignals::stopRequested, &batch, &BatchRun::stop);
    RunTally tally;
    batch.start([&tally](const RunTally& ended) {
        tally = ended;
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    if (tally.stopped) {
        // What was stored is committed; the engines' threads are not waited for, so the stop takes no longer.
        jobs.value()->save();
        own.remove();
        std::fflush(nullptr);
        ::_exit(128 + stops.received());
    }
    // A running window reads the jobs only now, when no lane changes any of them any more.
    for (const QString& id : libraryJobs)
        AppNotice::jobStored(id);
    return tally.failed > 0 ? 1 : 0;
}
