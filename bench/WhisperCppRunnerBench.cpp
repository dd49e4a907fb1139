// Times the whisper.cpp runner (store writes, callbacks, model loaded per run) against a bare whisper_full
// call and against upstream's own command-line tool, whisper-cli, from both peer builds of the same source
// (WhisperCppPeerBuilds.h: upstream's defaults, and built like ours). All run a generated base-sized model
// (d=512, six encoder and six decoder layers, f16) on the same 30 s of speech with the same 4 threads and
// decoding parameters (the same work: one whisper_full each), and each loads the model and reads the audio
// every run, as the runner does. The goal divides by the faster whisper-cli. The runner takes fewer threads
// while other programs keep the cores busy (mlrt::JobThreadChoice), so its figures need a quiet machine; each run
// prints the counts the runner chose.
// Usage: build/bench/whispercpp_runner_bench [runs]
//        (default 7; the sides alternate in order, and the median of the per-run ratios is reported)
#include "WhisperCppBenchInput.h"
#include "WhisperCppPeerBuilds.h"

#include "engines/whispercpp/WhisperCppAudioLoader.h"
#include "engines/whispercpp/WhisperCppDecoding.h"
#include "engines/whispercpp/WhisperCppTranscribeVM.h"
#include "model/AudioInputProvider.h"
#include "model/ModelContext.h"
#include "model/SottovoxModel.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "mlrt/CpuBackend.h"

#include <whisper.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

class NoMicrophones : public AudioInputProvider {
public:
    QList<AudioDevice> audioInputs() const override { return {}; }
};

// whisper.cpp and the runner both talk on the standard streams; the figures go to the terminal only. What
// the runner writes is kept, so its log can say which thread counts each run chose.
class Silence {
public:
    Silence() : m_out(dup(STDOUT_FILENO)), m_err(dup(STDERR_FILENO)), m_log(memfd_create("runner-log", MFD_CLOEXEC))
    {
        const int null = open("/dev/null", O_WRONLY);
        std::fflush(stdout);
        dup2(m_log, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    ~Silence()
    {
        std::fflush(stdout);
        dup2(m_out, STDOUT_FILENO);
        dup2(m_err, STDERR_FILENO);
        close(m_out);
        close(m_err);
        close(m_log);
    }

    // The lines written since the last call that start with `prefix`, joined by "; ".
    std::string linesSince(const std::string& prefix)
    {
        std::fflush(stdout);
        std::string text;
        char chunk[4096];
        for (ssize_t n; (n = pread(m_log, chunk, sizeof chunk, m_read)) > 0; m_read += n)
            text.append(chunk, size_t(n));
        std::string lines;
        for (size_t start = 0, end; start < text.size(); start = end + 1) {
            end = std::min(text.find('\n', start), text.size());
            if (text.compare(start, prefix.size(), prefix) == 0)
                lines += (lines.empty() ? "" : "; ") + text.substr(start + prefix.size(), end - start - prefix.size());
        }
        return lines;
    }

private:
    int m_out;
    int m_err;
    int m_log;
    off_t m_read = 0;
};

// The runner's settings as a fresh store has them.
const WhisperCppDecodeOptions decodeOptions{std::nullopt, 0.0f, "greedy", 5};

double bareSeconds(const QString& modelPath, const QString& audioPath)
{
    QElapsedTimer timer;
    timer.start();
    whisper_context_params contextParams = whisper_context_default_params();
    contextParams.use_gpu = false;
    contextParams.flash_attn = false; // as the bridge loads models
    mlrt::CpuBackend::required(); // whisper.cpp takes ggml's CPU backend from the registry
    whisper_context* context = whisper_init_from_file_with_params(modelPath.toUtf8().constData(), contextParams);
    Result<std::vector<float>> samples = WhisperCppAudioLoader::loadAudioFile(audioPath);
    if (!context || !samples)
        qFatal("bare whisper.cpp could not start");
    const QByteArray language = WhisperCppDecoding::languageCode(std::nullopt);
    const whisper_full_params params = WhisperCppDecoding::parameters(decodeOptions, language, WhisperCppDecoding::defaultThreadCount);
    if (whisper_full(context, params, samples.value().data(), int(samples.value().size())) != 0)
        qFatal("bare whisper_full failed");
    whisper_free(context);
    return timer.nsecsElapsed() / 1e9;
}

// whisper-cli with the runner's decoding parameters: greedy, temperature 0, its initial prompt, no flash
// attention, language detection, token timestamps (which the tool computes for its full JSON output).
QStringList cliArguments(const QString& modelPath, const QString& audioPath, const QString& outputBase)
{
    return {"-m", modelPath, "-f", audioPath, "-t", QString::number(WhisperCppDecoding::defaultThreadCount),
            "-l", "auto", "--prompt", WhisperCppDecoding::initialPrompt, "-bs", "1",
            "-bo", QString::number(decodeOptions.beamSize), "-tp", "0", "-nfa", "-ojf", "-of", outputBase, "-np"};
}

double cliSeconds(const QString& cli, const QStringList& arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(cli, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("whisper-cli failed");
    return timer.nsecsElapsed() / 1e9;
}

double runnerSeconds(ModelContext& context, SystemSettingVM& settings, SottovoxModel& row, const QString& audioPath)
{
    auto* job = new TranscribeJob(JobType::audio, QStringLiteral("Bench"), QString(), audioPath);
    context.insert(job);
    WhisperCppTranscribeVM runner(context, job, &settings);
    QElapsedTimer timer;
    timer.start();
    bool done = false;
    runner.transcribe(QUrl::fromLocalFile(audioPath), &row, QStringLiteral("auto"), [&] { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (runner.hasError() || job->segments().isEmpty())
        qFatal("runner failed: %s", qPrintable(runner.errorMessage().value_or(QString())));
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Side {
    const char* name;
    std::function<double()> run;
    std::vector<double> seconds;
    std::vector<std::string> chosen; // the thread counts the run logged, where it chose them
};

// The bridge's lines that say which thread counts a job chose and what its graphs took.
const std::string threadLines = "WhisperCppBridge: thread choice: ";

// Each run times every side once, starting one later each time, so drift in the machine's load falls on
// every side alike; ratios are taken within a run.
void alternate(std::vector<Side>& sides, int runs)
{
    Silence quiet;
    for (Side& side : sides)
        side.run(); // warm the page cache and the thread pools once
    quiet.linesSince(threadLines);
    for (int run = 0; run < runs; ++run)
        for (size_t i = 0; i < sides.size(); ++i) {
            Side& side = sides[(size_t(run) + i) % sides.size()];
            side.seconds.push_back(side.run());
            side.chosen.push_back(quiet.linesSince(threadLines));
        }
}

double medianRatio(const Side& ours, const Side& peer)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.seconds.size(); ++i)
        ratios.push_back(ours.seconds[i] / peer.seconds[i]);
    return median(ratios);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const std::vector<WhisperCppPeerBuild> peers = whisperCppPeerBuilds();
    for (const WhisperCppPeerBuild& peer : peers)
        if (!QFileInfo(QString::fromStdString(peer.tool("whisper-cli"))).isExecutable())
            qFatal("%s is missing: scripts/build builds it", peer.tool("whisper-cli").c_str());

    Result<std::unique_ptr<ModelContext>> opened = ModelContext::open(home.filePath(QStringLiteral("bench.store")));
    if (!opened)
        qFatal("store: %s", qPrintable(opened.error().description));
    ModelContext& context = *opened.value();
    NoMicrophones microphones;
    SystemSettingVM settings(context, Scheduler::system(), microphones);
    settings.setUseGPUWhisperCpp(false);
    SottovoxModel row(QStringLiteral("whisper_cpp_bench"), QStringLiteral("Bench"), QStringLiteral("148 MB"),
                      std::nullopt, QStringLiteral("ggml-bench"), true, std::nullopt, ModelType::whisperCpp);
    const QString model = *WhisperCppTranscribeVM::whisperCppModelPath(row);
    const QString audio = home.filePath(QStringLiteral("speech30.wav"));
    writeWhisperCppBenchInput(model, audio);

    const QStringList cliArgs = cliArguments(model, audio, home.filePath(QStringLiteral("cli")));
    std::vector<Side> sides{{"runner", [&] { return runnerSeconds(context, settings, row, audio); }, {}},
                            {"bare whisper_full", [&] { return bareSeconds(model, audio); }, {}}};
    std::vector<std::string> cliNames;
    cliNames.reserve(peers.size()); // the sides keep pointers into these names
    for (const WhisperCppPeerBuild& peer : peers) {
        cliNames.push_back("whisper-cli, " + std::string(peer.name));
        const QString cli = QString::fromStdString(peer.tool("whisper-cli"));
        sides.push_back({cliNames.back().c_str(), [cli, cliArgs] { return cliSeconds(cli, cliArgs); }, {}});
    }
    alternate(sides, runs);

    std::printf("30 s of speech, base-sized model, %d threads, %d runs\n", WhisperCppDecoding::defaultThreadCount, runs);
    for (int run = 0; run < runs; ++run) {
        std::printf("run %d:", run + 1);
        for (const Side& side : sides)
            std::printf("  %s %.3f s", side.name, side.seconds[size_t(run)]);
        std::printf("\n");
        for (const Side& side : sides)
            if (!side.chosen[size_t(run)].empty())
                std::printf("  %s chose %s\n", side.name, side.chosen[size_t(run)].c_str());
    }
    for (const Side& side : sides)
        std::printf("%-32s: median %.3f s\n", side.name, median(side.seconds));
    std::printf("runner / bare whisper_full: %.3f (median of per-run ratios)\n", medianRatio(sides[0], sides[1]));
    const auto fastest = std::min_element(sides.begin() + 2, sides.end(),
                                          [](const Side& a, const Side& b) { return median(a.seconds) < median(b.seconds); });
    for (auto peer = sides.begin() + 2; peer != sides.end(); ++peer) {
        const double ratio = medianRatio(sides[0], *peer);
        std::printf("runner / %s: %.3f", peer->name, ratio);
        if (peer == fastest)
            std::printf(" (the faster peer; goal 1.03 or less: %s)", ratio <= 1.03 ? "met" : "missed");
        std::printf("\n");
    }
    return 0;
}
