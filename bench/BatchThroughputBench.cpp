// Times a whole batch: FILES one-minute speech files (16 kHz WAV) transcribed with a generated base-sized
// whisper.cpp model (d=512, 6 + 6 layers, f16) and written as text and SRT, by scrivora-cli (one process, the
// app's whole job: store, conversion step, engine, export writers; it picks how many files run at once from
// --threads) against whisper-cli built like ours under GNU parallel, at each split of THREADS_TOTAL into
// jobs × threads (1×8, 2×4, 4×2, 8×1 for 8). The peer's best split is found first; then the two sides run in
// paired, alternating rounds with the same decoding parameters (greedy, temperature 0, the runner's prompt,
// English, no flash attention), and the goal, ratio ≤ 1.00, divides scrivora-cli's median by the best split's.
// It also times `scrivora-cli --help` (goal: under 0.2 s) and measures the peak memory of a one-file run
// without --threads against the model's file, the file's audio as the engine holds it (32-bit samples)
// and 64 MB (goal: no more).
// Usage: build/bench/batch_throughput_bench [FILES [THREADS_TOTAL [PAIRS]]]   (defaults 16, 8, 3)
#include "ChildRun.h"
#include "PairedTimer.h"
#include "SpeechFixture.h"
#include "TinyWhisperModel.h"
#include "WhisperCppPeerBuilds.h"

#include "engines/whispercpp/WhisperCppDecoding.h"
#include "model/ModelContext.h"
#include "model/SottovoxModel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Split {
    int jobs = 1;
    int threads = 1;
};

struct Setup {
    QString model;
    QStringList media;
    QString mediaFolder;
};

QString spokenMinute()
{
    QString text;
    for (int i = 0; i < 12; ++i)
        text += "The quick brown fox jumps over the lazy dog while the morning train leaves the station on time. ";
    return text;
}

// A home of the bench's own, so scrivora-cli reads its store and settings there, never the user's.
void useHome(const QString& home)
{
    qputenv("HOME", home.toUtf8());
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qunsetenv(variable);
    qputenv("XDG_RUNTIME_DIR", (home + "/runtime").toUtf8());
    QDir().mkpath(home + "/runtime");
    QFile::setPermissions(home + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The model installed as the app's downloaded whisper.cpp row, and the files spoken once and copied.
std::optional<Setup> prepare(const QString& home, int files)
{
    const QString data = home + "/.local/share/Quillmark";
    QDir().mkpath(data + "/data/whisper-cpp-model");
    Setup setup{data + "/data/whisper-cpp-model/ggml-large-v3.ggml", {}, home + "/media"};
    if (Status failed = TinyWhisperModel::write(setup.model, {.state = 512, .heads = 8, .audioLayers = 6, .textLayers = 6})) {
        std::fprintf(stderr, "%s\n", qPrintable(failed->description));
        return std::nullopt;
    }
    Result<std::unique_ptr<ModelContext>> store = ModelContext::open(data + "/default.store");
    if (!store) {
        std::fprintf(stderr, "%s\n", qPrintable(store.error().description));
        return std::nullopt;
    }
    store.value()->insert(new SottovoxModel("whisper_cpp_large_v3", "Whisper Large V3", "3.1 GB", std::nullopt,
                                            "ggml-large-v3", true, QDateTime::currentDateTime(), ModelType::whisperCpp));
    if (Status failed = store.value()->save()) {
        std::fprintf(stderr, "%s\n", qPrintable(failed->description));
        return std::nullopt;
    }
    QDir().mkpath(setup.mediaFolder);
    const QString first = setup.mediaFolder + "/00.wav";
    if (Status failed = SpeechFixture::speak(first, spokenMinute(), 60.0)) {
        std::fprintf(stderr, "%s\n", qPrintable(failed->description));
        return std::nullopt;
    }
    setup.media.append(first);
    for (int i = 1; i < files; ++i) {
        const QString copy = QString("%1/%2.wav").arg(setup.mediaFolder).arg(i, 2, 10, QChar('0'));
        QFile::copy(first, copy);
        setup.media.append(copy);
    }
    return setup;
}

double run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return PairedTimer::seconds([&] {
        process.start(program, arguments);
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            qFatal("%s failed", qPrintable(program));
    });
}

QString freshFolder(const QString& path)
{
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

// One file, one job at a time as the app runs it; the child's high-water mark against what it must hold.
// GNU time starts it and reads its mark, since a child spawned from this process starts from its residency.
void reportMemory(const Setup& setup, const QString& out)
{
    long peakKilobytes = 0;
    const ChildRun run = runChild({"time", "-f", "peak-kilobytes %M", SCRIVORA_CLI, "transcribe", "--engine",
                                   "whispercpp", "--model", "whisper_cpp_large_v3", "--language", "en", "--format",
                                   "txt,srt", "--out", freshFolder(out).toStdString(), setup.media.first().toStdString()},
                                  [&](const std::string& line) {
                                      if (line.rfind("peak-kilobytes ", 0) == 0)
                                          peakKilobytes = std::stol(line.substr(15));
                                  });
    const double mebibyte = 1024.0 * 1024.0;
    const double model = QFileInfo(setup.model).size() / mebibyte;
    const double audio = (QFileInfo(setup.media.first()).size() - 44) / 2 * 4 / mebibyte;
    std::printf("memory: scrivora-cli peak %.0f MB; model %.0f MB + audio %.0f MB + 64 MB = %.0f MB%s\n",
                peakKilobytes / 1024.0, model, audio, model + audio + 64, run.ok ? "" : " (the run failed)");
}

double ours(const Setup& setup, int threads, const QString& out)
{
    return run(QStringLiteral(SCRIVORA_CLI),
               {"transcribe", "--engine", "whispercpp", "--model", "whisper_cpp_large_v3", "--language", "en",
                "--threads", QString::number(threads), "--format", "txt,srt", "--out", freshFolder(out),
                setup.mediaFolder});
}

// whisper-cli with the runner's decoding parameters, one process per file, split.jobs at a time.
double peer(const Setup& setup, const std::string& whisperCli, const Split& split, const QString& out)
{
    freshFolder(out);
    QStringList arguments = {"--will-cite", "--jobs", QString::number(split.jobs), QString::fromStdString(whisperCli),
                             "-m", setup.model, "-f", "{}", "-t", QString::number(split.threads), "-l", "en",
                             "--prompt", WhisperCppDecoding::initialPrompt, "-bs", "1", "-bo", "5", "-tp", "0", "-nfa",
                             "-otxt", "-osrt", "-of", out + "/{/.}", "-np", ":::"};
    arguments += setup.media;
    return run(QStringLiteral("parallel"), arguments);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 16;
    const int threadsTotal = argc > 2 ? std::atoi(argv[2]) : 8;
    const int pairs = argc > 3 ? std::atoi(argv[3]) : 3;
    if (files < 1 || threadsTotal < 1 || pairs < 1) {
        std::fprintf(stderr, "usage: batch_throughput_bench [FILES [THREADS_TOTAL [PAIRS]]]\n");
        return 2;
    }
    std::string whisperCli;
    for (const WhisperCppPeerBuild& build : whisperCppPeerBuilds())
        if (build.built() && std::string(build.name) == "like ours")
            whisperCli = build.tool("whisper-cli");
    if (whisperCli.empty()) {
        std::fprintf(stderr, "the whisper.cpp peer built like ours is missing; build the bench targets first\n");
        return 1;
    }
    QTemporaryDir root;
    useHome(root.path());
    const std::optional<Setup> setup = prepare(root.path(), files);
    if (!setup)
        return 1;

    std::vector<double> starts;
    for (int i = 0; i < 20; ++i)
        starts.push_back(run(QStringLiteral(SCRIVORA_CLI), {"--help"}));
    std::printf("start-up: scrivora-cli --help %.3f s (median of 20; goal under 0.2 s)\n", PairedTimer::median(starts));

    reportMemory(*setup, root.path() + "/memory");

    std::printf("%d files of 60 s, base-sized model, %d threads in all\n", files, threadsTotal);
    Split best;
    double bestSeconds = 0;
    for (int jobs = 1; jobs <= threadsTotal; jobs *= 2) {
        if (threadsTotal % jobs != 0)
            continue;
        const Split split{jobs, threadsTotal / jobs};
        const double seconds = peer(*setup, whisperCli, split, root.path() + "/peer");
        std::printf("  whisper-cli %dx%d: %.1f s\n", split.jobs, split.threads, seconds);
        if (bestSeconds == 0 || seconds < bestSeconds) {
            best = split;
            bestSeconds = seconds;
        }
    }
    PairedTimer::Pairs timed;
    for (int i = 0; i < pairs; ++i) {
        double a = 0, b = 0;
        PairedTimer::alternate(
            i, [&] { a = ours(*setup, threadsTotal, root.path() + "/ours"); },
            [&] { b = peer(*setup, whisperCli, best, root.path() + "/peer"); });
        timed.add(a, b);
        std::printf("  pair %d: scrivora-cli %.1f s, whisper-cli %dx%d %.1f s\n", i + 1, a, best.jobs, best.threads, b);
    }
    std::printf("batch: scrivora-cli %.1f s, whisper-cli best (%dx%d) %.1f s, ratio %.2f\n",
                PairedTimer::median(timed.ours), best.jobs, best.threads, PairedTimer::median(timed.theirs),
                PairedTimer::median(timed.ratios));
    return 0;
}
