// The platform speech runner against the pocketsphinx command-line tool on the same WAV file: flite
// sentences with pauses, the same models, paired and alternating runs. The runner's time covers a whole
// job run (model loading, reading, recognition, segments into the store); the tool's covers its process.
#include "PairedTimer.h"
#include "SpeechFixture.h"

#include "engines/runners/AppleTranscribeVM.h"
#include "model/ModelContext.h"
#include "model/SecretFileStore.h"
#include "model/SottovoxModel.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/WavHeader.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

const char* const sentences[] = {
    "Please call me tomorrow morning.",
    "The weather will be sunny this afternoon.",
    "We need to buy some bread and milk on the way home.",
    "The meeting has been moved to next Thursday at ten.",
    "She opened the window and looked at the garden.",
    "Our train leaves the station in twenty minutes.",
};

// Sentences with a second of silence after each, repeated to about `seconds` of audio.
QString makeTalk(const QDir& folder, double seconds)
{
    // An empty string returned from here is the sign of failure that main tests for before it
    // starts any run.
    QStringList pieces;
    int index = 0;
    for (const char* sentence : sentences) {
        const QString path = folder.filePath(QStringLiteral("s%1.wav").arg(index++));
        // A Status that tests true carries a failure, so this branch is the error path and one
        // sentence that can't be spoken gives up the whole talk.
        if (Status failed = SpeechFixture::speak(path, QString::fromUtf8(sentence))) {
            std::fprintf(stderr, "%s\n", qPrintable(failed->description));
            return {};
        }
        const QString padded = path + QStringLiteral(".pad.wav");
        // sox's pad takes the silence before and after: none in front, one second behind. The
        // pause therefore also separates the last sentence from the first when the round repeats.
        SpeechFixture::run(QStringLiteral("sox"), {path, padded, QStringLiteral("pad"), QStringLiteral("0"), QStringLiteral("1")});
        pieces << padded;
    }
    const QString round = folder.filePath(QStringLiteral("round.wav"));
    // Given several inputs, sox joins them in order into the last file named.
    SpeechFixture::run(QStringLiteral("sox"), pieces + QStringList{round});
    const QString talk = folder.filePath(QStringLiteral("talk.wav"));
    // sox's repeat counts the extra passes: 60 seconds gives int(60 / 25) = 2, so the round is
    // heard three times. Anything under 25 gives 0 and leaves a single round.
    SpeechFixture::run(QStringLiteral("sox"), {round, talk, QStringLiteral("repeat"), QString::number(int(seconds / 25))});
    return talk;
}

// Runs the job once to its end, then strips the job of its segments so the next pair starts from
// the same state. The caller times the whole body, clean-up included.
void runOurs(ModelContext& context, TranscribeJob* job, SottovoxModel& row, const QString& wav)
{
    AppleTranscribeVM runner(context, job, nullptr);
    QEventLoop loop;
    runner.transcribe(QUrl::fromLocalFile(wav), &row, QStringLiteral("en"), [&] { loop.quit(); });
    // A quit() that comes before exec() has no effect, so if the callback has already fired inside
    // transcribe, entering the loop would wait forever.
    if (runner.isTranscribing())
        loop.exec();
    if (runner.hasError())
        std::fprintf(stderr, "runner failed: %s\n", qPrintable(runner.errorMessage().value_or(QString())));
    for (TranscribeSegment* segment : job->segments())
        context.remove(segment);
    job->setOrderedSegmentsCache({});
}

// CPU seconds (user and system) of this process's threads, or of its waited-for children.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    // Whole seconds and microseconds are summed apart: 1.25 s of user time and 0.5 s of system
    // time give 1 + 750000 / 1e6 = 1.75.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void runTool(const QString& wav)
{
    // Named so that the bytes outlive the spawn; the argument array only points into them.
    const QByteArray path = wav.toLocal8Bit();
    const char* arguments[] = {"pocketsphinx_continuous", "-infile", path.constData(), "-logfn", "/dev/null", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is redirected in the child alone, so the recognised text doesn't mix with this
    // program's report.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    // Starting from 1 rather than 0 matters when the spawn fails: waitpid is skipped, and the
    // check below still reports the failure.
    int status = 1;
    // Waiting also reaps the child, and only then does its CPU time enter RUSAGE_CHILDREN, which
    // main reads right after this returns.
    if (posix_spawnp(&child, arguments[0], &actions, nullptr, const_cast<char* const*>(arguments), environ) == 0)
        waitpid(child, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "pocketsphinx_continuous failed\n");
}

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before runOurs enters its event loop.
    QCoreApplication app(argc, argv);
    const int pairs = argc > 1 ? std::atoi(argv[1]) : 5;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 60;
    QTemporaryDir folder;
    const QString wav = makeTalk(QDir(folder.path()), seconds);
    if (wav.isEmpty())
        return 1;
    const QString store = QDir(folder.path()).filePath(QStringLiteral("default.store"));
    std::unique_ptr<ModelContext> context =
        std::move(ModelContext::open(store, std::make_shared<SecretFileStore>(store + ".secrets")).value());
    // One job and one model row serve all pairs, which is why runOurs must empty the job each
    // time.
    auto* job = new TranscribeJob(JobType::audio, QStringLiteral("Bench"), QString(), wav);
    context->insert(job);
    SottovoxModel row(QStringLiteral("apple_on_device"), QStringLiteral("On-device"), QStringLiteral("Built-in"),
                      std::nullopt, QStringLiteral("apple_speech"), true, std::nullopt, ModelType::apple);

    // Wall time is paired as it comes; CPU time is paired too, since other work on a shared machine
    // stretches wall time far more than the CPU time each side spends.
    PairedTimer::Pairs measured;
    PairedTimer::Pairs cpu;
    for (int i = 0; i < pairs; ++i) {
        double ourCpu = 0;
        double theirCpu = 0;
        // With i starting at 0, the tool goes first in the first pair and the runner in the
        // second.
        PairedTimer::pair(
            measured, i,
            [&] {
                // The counters only grow, so each side takes a difference. That keeps the flite
                // and sox work of makeTalk, and earlier pairs, out of the figure.
                const double before = cpuSeconds(RUSAGE_SELF);
                runOurs(*context, job, row, wav);
                ourCpu = cpuSeconds(RUSAGE_SELF) - before;
            },
            [&] {
                const double before = cpuSeconds(RUSAGE_CHILDREN);
                runTool(wav);
                theirCpu = cpuSeconds(RUSAGE_CHILDREN) - before;
            });
        // Added once both sides have run, since the lambdas fill the two values in either order.
        cpu.add(ourCpu, theirCpu);
        std::printf("pair %d: runner %.2f s (cpu %.2f s), pocketsphinx_continuous %.2f s (cpu %.2f s), ratio %.3f (cpu %.3f)\n",
                    i + 1, measured.ours.back(), ourCpu, measured.theirs.back(), theirCpu, measured.ratios.back(),
                    cpu.ratios.back());
    }
    const Result<WavHeader> header = WavHeader::read(wav);
    // Frames over 16000 per second: 960000 frames print as 60 s. An unreadable header shows 0 s
    // and leaves the timings untouched.
    const double audioSeconds = header ? double(header.value().frameCount()) / 16000 : 0;
    // The median ratio is taken over the ratios of the pairs, so it need not equal the quotient of
    // the two medians printed beside it.
    std::printf("%.0f s of speech, %d pairs: runner %.2f s, pocketsphinx_continuous %.2f s, median ratio %.3f; "
                "cpu %.2f s against %.2f s, median ratio %.3f (goal <= 1.05)\n",
                audioSeconds, pairs, PairedTimer::median(measured.ours), PairedTimer::median(measured.theirs),
                PairedTimer::median(measured.ratios), PairedTimer::median(cpu.ours), PairedTimer::median(cpu.theirs),
                PairedTimer::median(cpu.ratios));
    return 0;
}
