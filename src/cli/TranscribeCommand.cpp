#include "cli/TranscribeCommand.h"

#include "cli/AppSession.h"
#include "cli/BatchRun.h"
#include "cli/CliHelp.h"
#include "cli/CliOutput.h"
#include "cli/StopSignals.h"
#include "cli/TranscribeArguments.h"
#include "engines/whispercpp/WhisperCppDecoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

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

// Jobs outside the library live in a store of their own that goes with the run.
struct JobStore {
    QTemporaryDir folder;
    std::unique_ptr<ModelContext> store;
};

Result<ModelContext*> jobStore(AppSession& session, bool intoLibrary, JobStore& own)
{
    if (intoLibrary)
        return &session.store();
    if (!own.folder.isValid())
        return AppError{"Store", 1, "no temporary folder for the run's jobs: " + own.folder.errorString(), {}};
    Result<std::unique_ptr<ModelContext>> opened = ModelContext::open(own.folder.filePath(QStringLiteral("jobs.store")));
    if (!opened)
        return opened.error();
    own.store = std::move(opened.value());
    return own.store.get();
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

    const Result<QList<Input>> expanded = InputList::expand(options.inputs, options.recursive);
    if (!expanded)
        return CliOutput::usageError(command, expanded.error().description);
    const OutputPlan plan(options.outFolder, options.formats);
    if (const std::optional<QString> refused = plan.problem(expanded.value()))
        return CliOutput::usageError(command, *refused);
    const QList<Input> inputs = options.shard ? InputList::shard(expanded.value(), *options.shard) : expanded.value();

    Result<std::unique_ptr<AppSession>> session = AppSession::open();
    if (!session) {
        CliOutput::error(session.error().description);
        return 1;
    }
    const Result<ModelChoice> choice =
        ModelChoice::choose(*session.value(), options.engine, options.model, options.language);
    if (!choice)
        return CliOutput::usageError(command, choice.error().description);
    JobStore own;
    const Result<ModelContext*> jobs = jobStore(*session.value(), options.intoLibrary, own);
    if (!jobs) {
        CliOutput::error(jobs.error().description);
        return 1;
    }

    const int lanes = laneCount(options, inputs.size());
    if (options.threads)
        WhisperCppDecoding::setThreadCount(*options.threads / lanes);
    const std::unique_ptr<ProgressPrinter> printer = makeProgressPrinter(styleFor(options, out), out);
    QSet<QString> written;
    BatchRun batch({*session.value(), *jobs.value(), choice.value(), options, plan, *printer, written}, inputs, lanes);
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
        own.folder.remove();
        std::fflush(nullptr);
        ::_exit(128 + stops.received());
    }
    return tally.failed > 0 ? 1 : 0;
}
