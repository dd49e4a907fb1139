// Times a whole batch: FILES one-minute speech files (16 kHz WAV) transcribed with a generated base-sized
// whisper.cpp model (d=512, 6 + 6 layers, f16) and written as text and SRT, by scrivora-cli (one process, the
// app's whole job: store, conversion step, engine, export writers) against whisper-cli from both whisper.cpp
// peers (upstream defaults and built like ours), every side on the processor: scrivora-cli with the app's
// "use the graphics card" setting off (it checks that each run's log says so), whisper-cli with --no-gpu. Both sides
// decode alike (greedy, temperature 0, the runner's prompt, English, no flash attention). Two rows, each
// divided by the faster peer, from paired, alternating rounds:
//   - one at a time: scrivora-cli's defaults (one file after another on 4 threads) against one whisper-cli
//     process given every file (it loads the model once and takes them in turn, on its default 4 threads);
//     peak memory is each side's kernel high-water mark;
//   - best split: scrivora-cli --threads THREADS_TOTAL (it runs as many files at once as it has threads)
//     against GNU parallel at the split of THREADS_TOTAL into jobs x threads (1x8, 2x4, 4x2, 8x1 for 8) and the
//     build that a first timing of each found fastest; peak memory is the resident memory of all of a side's
//     processes together, sampled every 20 ms.
// The goal of each row is ratio <= 1.00. It also times `scrivora-cli --help` (goal: under 0.2 s) and sets the
// one-at-a-time peak beside the model's file, a file's audio as the engine holds it (32-bit samples) and
// 64 MB (goal: no more).
// Usage: build/bench/batch_throughput_bench [FILES [THREADS_TOTAL [PAIRS]]]   (defaults 16, 8, 3)
#include "ChildRun.h"
#include "PairedTimer.h"
#include "ProcessTreeMemory.h"
#include "SpeechFixture.h"
#include "TinyWhisperModel.h"
#include "WhisperCppPeerBuilds.h"

#include "engines/whispercpp/WhisperCppDecoding.h"
#include "model/ModelContext.h"
#include "model/SottovoxModel.h"
#include "model/SystemSetting.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <filesystem>
#include <optional>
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
    // The peers run on the processor, so ours does too: the settings' switch a user turns off.
    auto* setting = new SystemSetting;
    setting->setUseGPUWhisperCpp(false);
    store.value()->insert(setting);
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

// One timed run of a side: its time and its peak memory.
struct Measure {
    double seconds = 0;
    long peakKilobytes = 0;
};

enum class Memory { highWater, tree };

// Where scrivora-cli writes its diagnostics: "cli.log" somewhere under the bench's home.
QString cliLog()
{
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(QDir::homePath().toStdString(), error))
        if (entry.path().filename() == "cli.log")
            return QString::fromStdString(entry.path().string());
    return {};
}

// What scrivora-cli's log says of the device its last run used: "the processor (why)" or a device's name.
std::string deviceLogged(qint64 from)
{
    QFile log(cliLog());
    if (!log.open(QIODevice::ReadOnly) || !log.seek(from))
        return {};
    const QByteArray marker = "WhisperCppBridge: runs on ";
    std::string device;
    for (const QByteArray& line : log.readAll().split('\n'))
        if (line.startsWith(marker) && (device.empty() || device.rfind("the processor", 0) == 0))
            device = line.mid(marker.size()).toStdString();
    return device;
}

// A side's command; ends the program when it fails. A scrivora-cli run must have logged that it ran on the
// processor.
Measure measure(std::vector<std::string> command, Memory memory, bool processorCheck)
{
    std::optional<ProcessTreeMemory> tree;
    const qint64 logged = QFileInfo(cliLog()).size();
    const ChildRun ran = runChild(std::move(command), {}, [&](pid_t child) {
        if (memory == Memory::tree)
            tree.emplace(child);
    });
    const long treePeak = tree ? tree->stop() : 0;
    if (!ran.ok)
        qFatal("a batch run failed");
    if (const std::string device = processorCheck ? deviceLogged(logged) : std::string("the processor");
        device.rfind("the processor", 0) != 0)
        qFatal("scrivora-cli ran on %s, not on the processor", device.empty() ? "an unknown device" : device.c_str());
    return {ran.seconds, memory == Memory::tree ? treePeak : ran.peakKilobytes};
}

std::vector<std::string> files(const Setup& setup)
{
    std::vector<std::string> paths;
    for (const QString& file : setup.media)
        paths.push_back(file.toStdString());
    return paths;
}

// scrivora-cli over every file; without threads, its defaults.
std::vector<std::string> ours(const Setup& setup, std::optional<int> threads, const QString& out)
{
    std::vector<std::string> command = {SCRIVORA_CLI, "transcribe", "--engine", "whispercpp", "--model",
                                        "whisper_cpp_large_v3", "--language", "en", "--format", "txt,srt", "--out",
                                        freshFolder(out).toStdString()};
    if (threads)
        command.insert(command.end(), {"--threads", std::to_string(*threads)});
    for (const std::string& file : files(setup))
        command.push_back(file);
    return command;
}

// whisper-cli's options for the runner's decoding, on the processor.
std::vector<std::string> decoding(const Setup& setup, int threads)
{
    return {"-m", setup.model.toStdString(), "-t", std::to_string(threads), "-l", "en", "--prompt",
            WhisperCppDecoding::initialPrompt, "-bs", "1", "-bo", "5", "-tp", "0", "-nfa", "-ng", "-otxt", "-osrt", "-np"};
}

// One whisper-cli process given every file, writing beside each a copy of its name in `out`.
std::vector<std::string> peerInTurn(const Setup& setup, const std::string& whisperCli, const QString& out)
{
    freshFolder(out);
    std::vector<std::string> command = {whisperCli};
    for (const std::string& option : decoding(setup, WhisperCppDecoding::defaultThreadCount))
        command.push_back(option);
    for (const QString& file : setup.media) {
        const QString copy = out + "/" + QFileInfo(file).fileName();
        QFile::link(file, copy);
        command.insert(command.end(), {"-f", copy.toStdString()});
    }
    return command;
}

// whisper-cli once per file under GNU parallel, split.jobs at a time.
std::vector<std::string> peerSplit(const Setup& setup, const std::string& whisperCli, const Split& split,
                                   const QString& out)
{
    freshFolder(out);
    std::vector<std::string> command = {"parallel", "--will-cite", "--jobs", std::to_string(split.jobs), whisperCli};
    for (const std::string& option : decoding(setup, split.threads))
        command.push_back(option);
    command.insert(command.end(), {"-f", "{}", "-of", out.toStdString() + "/{/.}", ":::"});
    for (const std::string& file : files(setup))
        command.push_back(file);
    return command;
}

struct Peer {
    std::string name;
    std::string whisperCli;
};

struct Row {
    std::vector<double> ours;
    std::vector<double> peer;
    std::vector<double> ratios;
    long oursPeak = 0;
    long peerPeak = 0;
};

double megabytes(long kilobytes)
{
    return double(kilobytes) / 1024.0;
}

void printRow(const char* label, const std::string& peer, const Row& row)
{
    std::printf("%s: scrivora-cli %.1f s, whisper-cli (%s) %.1f s, ratio %.2f; peak memory %.0f MB vs %.0f MB\n", label,
                PairedTimer::median(row.ours), peer.c_str(), PairedTimer::median(row.peer),
                PairedTimer::median(row.ratios), megabytes(row.oursPeak), megabytes(row.peerPeak));
}

// Rounds of scrivora-cli's defaults and each peer in turn, the order turning each round; the row divides by
// the peer whose median is lower.
void oneAtATime(const Setup& setup, const std::vector<Peer>& peers, int pairs, const QString& root)
{
    std::vector<Measure> oursRuns;
    std::vector<std::vector<Measure>> peerRuns(peers.size());
    const size_t sides = peers.size() + 1;
    for (int round = 0; round < pairs; ++round) {
        for (size_t turn = 0; turn < sides; ++turn) {
            const size_t side = (size_t(round) + turn) % sides;
            if (side == 0)
                oursRuns.push_back(measure(ours(setup, std::nullopt, root + "/ours"), Memory::highWater, true));
            else
                peerRuns[side - 1].push_back(measure(
                    peerInTurn(setup, peers[side - 1].whisperCli, root + "/peer"), Memory::highWater, false));
            PairedTimer::settle();
        }
        std::printf("  one at a time, round %d: scrivora-cli %.1f s", round + 1, oursRuns.back().seconds);
        for (size_t peer = 0; peer < peers.size(); ++peer)
            std::printf(", whisper-cli (%s) %.1f s", peers[peer].name.c_str(), peerRuns[peer].back().seconds);
        std::printf("\n");
    }
    size_t faster = 0;
    const auto medianOf = [](const std::vector<Measure>& runs) {
        std::vector<double> seconds;
        for (const Measure& run : runs)
            seconds.push_back(run.seconds);
        return PairedTimer::median(seconds);
    };
    for (size_t peer = 1; peer < peers.size(); ++peer)
        if (medianOf(peerRuns[peer]) < medianOf(peerRuns[faster]))
            faster = peer;
    Row row;
    for (int round = 0; round < pairs; ++round) {
        const Measure& a = oursRuns[size_t(round)];
        const Measure& b = peerRuns[faster][size_t(round)];
        row.ours.push_back(a.seconds);
        row.peer.push_back(b.seconds);
        row.ratios.push_back(a.seconds / b.seconds);
        row.oursPeak = std::max(row.oursPeak, a.peakKilobytes);
        row.peerPeak = std::max(row.peerPeak, b.peakKilobytes);
    }
    printRow("batch one at a time", peers[faster].name, row);
    const double mebibyte = 1024.0 * 1024.0;
    const double model = double(QFileInfo(setup.model).size()) / mebibyte;
    const double audio = double(QFileInfo(setup.media.first()).size() - 44) / 2 * 4 / mebibyte;
    std::printf("memory: scrivora-cli peak %.0f MB one file at a time; model %.0f MB + audio %.0f MB + 64 MB = %.0f MB\n",
                megabytes(row.oursPeak), model, audio, model + audio + 64);
}

// Each peer at each split once, then scrivora-cli with every thread against the fastest in paired rounds.
void bestSplit(const Setup& setup, const std::vector<Peer>& peers, int threadsTotal, int pairs, const QString& root)
{
    const Peer* bestPeer = nullptr;
    Split best;
    double bestSeconds = 0;
    for (const Peer& peer : peers)
        for (int jobs = 1; jobs <= threadsTotal; jobs *= 2) {
            if (threadsTotal % jobs != 0)
                continue;
            const Split split{jobs, threadsTotal / jobs};
            const double seconds =
                measure(peerSplit(setup, peer.whisperCli, split, root + "/peer"), Memory::tree, false).seconds;
            std::printf("  whisper-cli (%s, %dx%d): %.1f s\n", peer.name.c_str(), split.jobs, split.threads, seconds);
            if (!bestPeer || seconds < bestSeconds) {
                bestPeer = &peer;
                best = split;
                bestSeconds = seconds;
            }
        }
    Row row;
    for (int i = 0; i < pairs; ++i) {
        Measure a, b;
        PairedTimer::alternate(
            i, [&] { a = measure(ours(setup, threadsTotal, root + "/ours"), Memory::tree, true); },
            [&] { b = measure(peerSplit(setup, bestPeer->whisperCli, best, root + "/peer"), Memory::tree, false); });
        row.ours.push_back(a.seconds);
        row.peer.push_back(b.seconds);
        row.ratios.push_back(a.seconds / b.seconds);
        row.oursPeak = std::max(row.oursPeak, a.peakKilobytes);
        row.peerPeak = std::max(row.peerPeak, b.peakKilobytes);
        std::printf("  best split, pair %d: scrivora-cli %.1f s, whisper-cli %.1f s\n", i + 1, a.seconds, b.seconds);
    }
    const std::string name = bestPeer->name + ", " + std::to_string(best.jobs) + "x" + std::to_string(best.threads);
    printRow("batch best split", name, row);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int fileCount = argc > 1 ? std::atoi(argv[1]) : 16;
    const int threadsTotal = argc > 2 ? std::atoi(argv[2]) : 8;
    const int pairs = argc > 3 ? std::atoi(argv[3]) : 3;
    if (fileCount < 1 || threadsTotal < 1 || pairs < 1) {
        std::fprintf(stderr, "usage: batch_throughput_bench [FILES [THREADS_TOTAL [PAIRS]]]\n");
        return 2;
    }
    std::vector<Peer> peers;
    for (const WhisperCppPeerBuild& build : whisperCppPeerBuilds())
        if (build.built())
            peers.push_back({build.name, build.tool("whisper-cli")});
    if (peers.size() != whisperCppPeerBuilds().size()) {
        std::fprintf(stderr, "a whisper.cpp peer is missing; build the bench targets first\n");
        return 1;
    }
    QTemporaryDir root;
    useHome(root.path());
    const std::optional<Setup> setup = prepare(root.path(), fileCount);
    if (!setup)
        return 1;

    std::vector<double> starts;
    for (int i = 0; i < 20; ++i)
        starts.push_back(run(QStringLiteral(SCRIVORA_CLI), {"--help"}));
    std::printf("start-up: scrivora-cli --help %.3f s (median of 20; goal under 0.2 s)\n", PairedTimer::median(starts));

    std::printf("%d files of 60 s, base-sized model, on the processor\n", fileCount);
    oneAtATime(*setup, peers, pairs, root.path());
    bestSplit(*setup, peers, threadsTotal, pairs, root.path());
    return 0;
}
