// Times whisper.cpp on the graphics device mlrt::DeviceChoice picks against the processor: a generated
// base-sized model (d=512, six encoder and six decoder layers, f16) transcribes the same 30 s of speech with
// the same 4 threads and greedy decoding on each side (one whisper_full, the same work), each side's model
// loaded once beforehand. The figure divides the device's time by the processor's, and is printed only for
// equal work: whisper.cpp must have taken the device (it runs on the processor when it finds none), and
// every run's tokens on the device must be the processor's; otherwise the device row is void and says why.
// Where no card exists, SCRIVORA_VULKAN_DEVICE=llvmpipe times Mesa's software device, which says nothing
// about a card.
// Usage: build/bench/whispercpp_device_bench [runs]
//        (default 5; the sides alternate in order, and the median of the per-run ratios is reported)
#include "WhisperCppBenchInput.h"

#include "engines/whispercpp/WhisperCppAudioLoader.h"
#include "mlrt/CpuBackend.h"
#include "mlrt/DeviceChoice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <whisper.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Side {
    const char* name;
    whisper_context* context;
    std::vector<double> seconds;
    std::vector<std::vector<whisper_token>> tokens;
};

// What whisper.cpp logs while a model loads: it says there which backend it took.
std::string loadLog;

void keepLog(ggml_log_level, const char* text, void*)
{
    loadLog += text;
}

void quiet(ggml_log_level, const char*, void*) {}

whisper_context* load(const QString& model, const mlrt::DeviceChoice& choice)
{
    loadLog.clear();
    whisper_log_set(keepLog, nullptr);
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = choice.device.has_value();
    params.gpu_device = choice.device ? choice.device->ordinal : 0;
    params.flash_attn = false;
    whisper_context* context = whisper_init_from_file_with_params(QFile::encodeName(model).constData(), params);
    whisper_log_set(quiet, nullptr);
    if (!context)
        qFatal("whisper.cpp could not load the model on %s", choice.text().c_str());
    return context;
}

// The backend whisper.cpp took for its graphs ("using Vulkan0 backend"), or nothing when it found no device.
std::optional<std::string> deviceTaken(const std::string& log)
{
    if (log.find("no GPU found") != std::string::npos)
        return std::nullopt;
    const std::string marker = "whisper_backend_init_gpu: using ";
    const size_t at = log.find(marker);
    if (at == std::string::npos)
        return std::nullopt;
    return log.substr(at + marker.size(), log.find(' ', at + marker.size()) - at - marker.size());
}

std::vector<whisper_token> tokensOf(whisper_context* context)
{
    std::vector<whisper_token> tokens;
    for (int segment = 0; segment < whisper_full_n_segments(context); ++segment)
        for (int token = 0; token < whisper_full_n_tokens(context, segment); ++token)
            tokens.push_back(whisper_full_get_token_id(context, segment, token));
    return tokens;
}

double secondsOf(whisper_context* context, const std::vector<float>& samples)
{
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = 4;
    params.print_progress = false;
    params.print_realtime = false;
    QElapsedTimer timer;
    timer.start();
    if (whisper_full(context, params, samples.data(), int(samples.size())) != 0)
        qFatal("whisper_full failed");
    return double(timer.nsecsElapsed()) / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Why the two sides did not do the same work, or nothing when they did.
std::optional<std::string> voidReason(const std::optional<std::string>& taken, const std::vector<Side>& sides)
{
    if (!taken)
        return "whisper.cpp found no device and ran the device side on the processor";
    const std::vector<whisper_token>& expected = sides[0].tokens.front();
    for (const Side& side : sides)
        for (size_t run = 0; run < side.tokens.size(); ++run)
            if (side.tokens[run] != expected)
                return std::string("the two sides' outputs differ: run ") + std::to_string(run + 1) + " on the "
                    + side.name + " gave " + std::to_string(side.tokens[run].size()) + " tokens, not the processor's "
                    + std::to_string(expected.size()) + " of its first run";
    return std::nullopt;
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    whisper_log_set(quiet, nullptr);
    if (const auto& cpu = mlrt::CpuBackend::load(); !cpu)
        qFatal("%s", cpu.error().message.c_str());
    QTemporaryDir folder;
    const QString model = folder.filePath(QStringLiteral("base.ggml"));
    const QString audio = folder.filePath(QStringLiteral("speech30.wav"));
    writeWhisperCppBenchInput(model, audio);
    Result<std::vector<float>> samples = WhisperCppAudioLoader::loadAudioFile(audio);
    if (!samples)
        qFatal("audio: %s", qPrintable(samples.error().description));

    const mlrt::DeviceChoice device = mlrt::DeviceChoice::choose(mlrt::ComputeUnits::all, size_t(QFile(model).size()));
    if (!device.device)
        qFatal("no device to time: %s", device.text().c_str());
    std::printf("device: %s\n", device.text().c_str());
    const mlrt::DeviceChoice processor = mlrt::DeviceChoice::choose(mlrt::ComputeUnits::cpuOnly, 0);
    std::vector<Side> sides{{"processor", load(model, processor), {}, {}}};
    sides.push_back({"device", load(model, device), {}, {}});
    const std::optional<std::string> taken = deviceTaken(loadLog);
    for (Side& side : sides)
        secondsOf(side.context, samples.value()); // warm the caches and the device's pipelines once
    for (int run = 0; run < runs; ++run)
        for (size_t i = 0; i < sides.size(); ++i) {
            Side& side = sides[(size_t(run) + i) % sides.size()];
            side.seconds.push_back(secondsOf(side.context, samples.value()));
            side.tokens.push_back(tokensOf(side.context));
        }
    std::vector<double> ratios;
    for (size_t run = 0; run < size_t(runs); ++run)
        ratios.push_back(sides[1].seconds[run] / sides[0].seconds[run]);
    const std::optional<std::string> differs = voidReason(taken, sides);
    for (Side& side : sides) {
        std::printf("%-10s: median %.3f s\n", side.name, median(side.seconds));
        whisper_free(side.context);
    }
    if (differs) {
        std::printf("device row void: %s\n", differs->c_str());
        return 0;
    }
    std::printf("device / processor: %.3f (median of per-run ratios; whisper.cpp on %s, the same %zu tokens on both)\n",
                median(ratios), taken->c_str(), sides[0].tokens.front().size());
    return 0;
}
