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
#include "engines/whispercpp/WhisperCppDecoding.h"
#include "model/FileUtils.h"
#include "model/SottovoxModel.h"
#include "model/TranslateLanguageUtils.h"
#include "pipeline/DownloadFolder.h"

#include <QCoreApplication>
#include <QDir>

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
    const OutputPlan plan(options.outFolder, options.formats, options.flat);
    if (const std::optional<QString> refused = plan.problem(expanded.value()))
        return CliOutput::usageError(command, *refused);
    const QList<Input> inputs = options.shard ? InputList::shard(expanded.value(), *options.shard) : expanded.value();

    Result<std::unique_ptr<AppSession>> session = AppSession::open();
    if (!session)
        return CliOutput::refusal(session.error().description);
    const Result<ModelChoice> choice =
        ModelChoice::choose(*session.value(), options.engine, options.model, options.language);
    if (!choice)
        return CliOutput::usageError(command, choice.error().description);
    if (const std::optional<QString> refused = unsupported(options, choice.value(), *session.value()))
        return CliOutput::usageError(command, *refused);
    removeLeftovers(*session.value());
    JobStore own;
    const Result<ModelContext*> jobs = jobStore(*session.value(), options.intoLibrary, own);
    if (!jobs)
        return CliOutput::refusal(jobs.error().description);

    const int lanes = laneCount(options, inputs.size());
    if (options.threads)
        WhisperCppDecoding::setThreadCount(*options.threads / lanes);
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
