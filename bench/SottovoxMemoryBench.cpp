// Peak memory of sottovox-cli on an hour of 44.1 kHz stereo speech, against its floor: the hour as 16 kHz
// float samples, plus the model folder, plus 64 MB. The audio is a minute of flite speech that ffmpeg loops
// to the length and turns into 44.1 kHz stereo 16-bit WAV (kept in the build's bench-data folder). The model
// is the test support's generated whisper.cpp model (random weights and its fixed phrase) in a tiny shape
// (d = 384, 6 heads, 4 + 4 layers) or a base shape (d = 512, 8 heads, 6 + 6 layers), converted for Sottovox.
// Each program runs as a child; its peak is the kernel's high-water mark of resident memory (getrusage of
// the child). sottovox-cli's own verbose log gives its resident memory after every window, to show it flat.
// Without the prefill cache the generated model says its phrase in every window, as a real model says speech.
// The whisper.cpp runner (the app's job) and whisper-cli from both peer builds (WhisperCppPeerBuilds.h) run
// the same hour and model for reference: all hold whisper.cpp's mel of the whole file.
// Usage: sottovox_memory_bench [tiny|base] [threads] [minutes] [ours] [keep]   (defaults tiny, 4, 60)
//   ours skips the whisper.cpp runs (they take longest and do not change with our code);
//   keep leaves the generated models in place and prints where, for a profiler's run.
#include "ChildRun.h"
#include "SpeechFixture.h"
#include "WhisperCppPeerBuilds.h"
#include "TinyWhisperModel.h"

#include "engines/whispercpp/WhisperCppTranscribeVM.h"
#include "model/AudioInputProvider.h"
#include "model/ModelContext.h"
#include "model/SottovoxModel.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "mlrt/whisper/WhisperConverter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr double megabyte = 1024.0 * 1024.0; // figures are in MiB, as getrusage gives them

TinyWhisperModel::Options modelShape(const std::string& name)
{
    TinyWhisperModel::Options options;
    if (name == "base") {
        options.state = 512;
        options.heads = 8;
        options.audioLayers = 6;
        options.textLayers = 6;
    } else {
        options.state = 384;
        options.heads = 6;
        options.audioLayers = 4;
        options.textLayers = 4;
    }
    return options;
}

std::uintmax_t folderBytes(const std::string& folder)
{
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            bytes += entry.file_size();
    return bytes;
}

// A minute of speech looped to `minutes` as 44.1 kHz stereo; made once and kept.
std::optional<std::string> hourOfSpeech(int minutes)
{
    const std::string dir = SCRIVORA_BENCH_DATA_DIR;
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/sottovox-memory-" + std::to_string(minutes) + "min-44k-stereo.wav";
    if (std::filesystem::exists(path))
        return path;
    const std::string minute = dir + "/sottovox-memory-minute.wav";
    std::string words;
    for (int i = 0; i < 12; ++i)
        words += "The quick brown fox jumps over the lazy dog while the morning train leaves the station on time. ";
    if (Status failed = SpeechFixture::speak(QString::fromStdString(minute), QString::fromStdString(words), 60.0)) {
        std::fprintf(stderr, "%s\n", qPrintable(failed->description));
        return std::nullopt;
    }
    std::printf("writing %s\n", path.c_str());
    const ChildRun made = runChild({"ffmpeg", "-nostdin", "-v", "error", "-y", "-stream_loop", std::to_string(minutes - 1),
                                    "-i", minute, "-ar", "44100", "-ac", "2", "-c:a", "pcm_s16le", path});
    std::filesystem::remove(minute);
    if (!made.ok)
        return std::nullopt;
    return path;
}

class NoMicrophones : public AudioInputProvider {
public:
    QList<AudioDevice> audioInputs() const override { return {}; }
};

// Child mode: one job of the app's whisper.cpp runner on `audio`, with `ggml` as its model.
int runWhisperCppJob(int argc, char** argv, const QString& ggml, const QString& audio)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QCoreApplication application(argc, argv);
    auto opened = ModelContext::open(home.filePath(QStringLiteral("bench.store")));
    if (!opened)
        return 1;
    ModelContext& context = *opened.value();
    NoMicrophones microphones;
    SystemSettingVM settings(context, Scheduler::system(), microphones);
    settings.setUseGPUWhisperCpp(false);
    SottovoxModel row(QStringLiteral("whisper_cpp_bench"), QStringLiteral("Bench"), QStringLiteral("148 MB"), std::nullopt,
                      QStringLiteral("ggml-bench"), true, std::nullopt, ModelType::whisperCpp);
    const QString model = *WhisperCppTranscribeVM::whisperCppModelPath(row);
    QDir().mkpath(QFileInfo(model).path());
    if (!QFile::link(ggml, model))
        return 1;
    auto* job = new TranscribeJob(JobType::audio, QStringLiteral("Bench"), QString(), audio);
    context.insert(job);
    WhisperCppTranscribeVM runner(context, job, &settings);
    bool done = false;
    runner.transcribe(QUrl::fromLocalFile(audio), &row, QStringLiteral("en"), [&] { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (runner.hasError()) {
        std::fprintf(stderr, "runner: %s\n", qPrintable(runner.errorMessage().value_or(QString())));
        return 1;
    }
    return 0;
}

std::string selfPath()
{
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

struct WindowMemory {
    std::vector<long> megabytes; // resident memory after each window, in order
};

void printWindows(const WindowMemory& windows)
{
    const std::vector<long>& rss = windows.megabytes;
    if (rss.empty()) {
        std::printf("  no per-window figures in the log\n");
        return;
    }
    std::printf("  resident memory after each window (MB), %zu windows:\n   ", rss.size());
    for (std::size_t i = 0; i < rss.size(); ++i)
        std::printf(" %ld%s", rss[i], (i + 1) % 20 == 0 ? "\n   " : "");
    const auto [low, high] = std::minmax_element(rss.begin() + std::ptrdiff_t(std::min<std::size_t>(1, rss.size() - 1)), rss.end());
    std::printf("\n  from window 2 on: lowest %ld MB, highest %ld MB, spread %ld MB; first %ld MB, last %ld MB\n", *low,
                *high, *high - *low, rss.front(), rss.back());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--whisper-cpp-job")
        return runWhisperCppJob(argc, argv, argv[2], argv[3]);
    QCoreApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string shape = argc > 1 ? argv[1] : "tiny";
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    const int minutes = argc > 3 ? std::max(1, std::atoi(argv[3])) : 60;

    const auto flagged = [&](const char* flag) { return std::find(argv + std::min(argc, 4), argv + argc, std::string(flag)) != argv + argc; };
    const bool peers = !flagged("ours");
    QTemporaryDir dir;
    if (flagged("keep")) {
        dir.setAutoRemove(false);
        std::printf("models kept in %s\n", qPrintable(dir.path()));
    }
    const std::string ggml = dir.filePath("model.ggml").toStdString();
    const std::string folder = dir.filePath("converted").toStdString();
    if (Status written = TinyWhisperModel::write(QString::fromStdString(ggml), modelShape(shape))) {
        std::fprintf(stderr, "%s\n", qPrintable(written->description));
        return 1;
    }
    if (mlrt::Status converted = mlrt::WhisperConverter::convert(ggml, folder, threads); !converted) {
        std::fprintf(stderr, "%s\n", converted.error().message.c_str());
        return 1;
    }
    const std::optional<std::string> audio = hourOfSpeech(minutes);
    if (!audio)
        return 1;

    const double samplesMB = minutes * 60.0 * 16000 * sizeof(float) / megabyte;
    const double modelMB = double(folderBytes(folder)) / megabyte;
    const double ggmlMB = double(std::filesystem::file_size(ggml)) / megabyte;
    const double floorMB = samplesMB + modelMB + 64;

    WindowMemory windows;
    const std::regex windowLine(R"(After window (\d+) - Memory usage: (\d+) MB)");
    const ChildRun ours = runChild({SOTTOVOX_CLI, "--model-folder", folder, "--language", "en", "--threads",
                                    std::to_string(threads), "--no-prefill-cache", "--verbose", *audio},
                                   [&](const std::string& line) {
                                       std::smatch match;
                                       if (std::regex_search(line, match, windowLine))
                                           windows.megabytes.push_back(std::atol(match[2].str().c_str()));
                                   });
    std::printf("%d min of 44.1 kHz stereo speech, %s-shaped generated model, %d threads\n", minutes, shape.c_str(), threads);
    std::printf("floor: 16 kHz float samples %.1f MB + model folder %.1f MB + 64 MB = %.1f MB\n", samplesMB, modelMB, floorMB);
    std::printf("sottovox-cli: peak %.1f MB = %.3f of the floor (%s), %.1f s\n", ours.peakKilobytes / 1024.0,
                ours.peakKilobytes / 1024.0 / floorMB, ours.ok && ours.peakKilobytes / 1024.0 <= floorMB ? "met" : "missed",
                ours.seconds);
    printWindows(windows);
    if (!peers)
        return ours.ok ? 0 : 1;

    const ChildRun runner = runChild({selfPath(), "--whisper-cpp-job", ggml, *audio});
    const double whisperFloor = samplesMB + ggmlMB + 64;
    std::printf("for reference, against samples + ggml file %.1f MB + 64 MB = %.1f MB (whisper.cpp holds the whole file's mel):\n",
                ggmlMB, whisperFloor);
    std::printf("  whisper.cpp runner job: peak %.1f MB = %.3f, %.1f s%s\n", runner.peakKilobytes / 1024.0,
                runner.peakKilobytes / 1024.0 / whisperFloor, runner.seconds, runner.ok ? "" : " (failed)");
    for (const WhisperCppPeerBuild& peer : whisperCppPeerBuilds()) {
        if (!peer.built()) {
            std::printf("  whisper-cli, %s: not built (scripts/build builds it)\n", peer.name);
            continue;
        }
        const ChildRun cli = runChild({peer.tool("whisper-cli"), "-m", ggml, "-f", *audio, "-t", std::to_string(threads), "-l",
                                       "en", "-bs", "1", "-bo", "5", "-nfa", "-np", "-ojf", "-of", dir.filePath("cli").toStdString()});
        std::printf("  whisper-cli, %-17s peak %.1f MB = %.3f, %.1f s%s\n", (std::string(peer.name) + ":").c_str(),
                    cli.peakKilobytes / 1024.0, cli.peakKilobytes / 1024.0 / whisperFloor, cli.seconds, cli.ok ? "" : " (failed)");
    }
    return ours.ok ? 0 : 1;
}
