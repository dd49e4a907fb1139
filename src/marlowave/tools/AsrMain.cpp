// Transcribes a WAV file with a Parakeet model folder and prints the text with token times; with
// --stream it feeds the file to a streaming manager in short buffers and prints each update as it comes.
// With --metrics the performance monitor measures each 30 s piece (or the whole stream) and its summary
// is printed after the run.
#include <marlowave/AsrManager.h>
#include <marlowave/AsrModels.h>
#include <marlowave/PerformanceMonitor.h>
#include <marlowave/PiecewiseTranscriber.h>
#include <marlowave/streaming/StreamingAsrManager.h>
#include <marlowave/StreamingAudioSourceFactory.h>
#include <marlowave/WavFileReader.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

using namespace marlowave;

namespace {

int usage()
{
    std::fprintf(stderr, "usage: marlowave-asr FILE --models DIR [--threads N] [--stream] [--metrics]\n");
    return 2;
}

void printWord(const PiecewiseTranscriber::Word& word)
{
    std::printf("  [%.2f - %.2f] %s\n", word.start, word.end, word.text.c_str());
}

void printUpdate(const StreamingTranscriptionUpdate& update)
{
    std::printf("%s (%.2f): %s\n", update.isConfirmed ? "confirmed" : "volatile", double(update.confidence), update.text.c_str());
    for (const TokenTiming& timing : update.tokenTimings)
        std::printf("  [%.2f - %.2f] %s\n", timing.startTime, timing.endTime, timing.token.c_str());
    std::fflush(stdout);
}

// Feeds the audio in 100 ms buffers, printing updates from a second thread while they arrive.
int stream(const std::vector<float>& audio, const AsrModels& models, const ASRConfig& config)
{
    StreamingAsrManager manager(StreamingAsrConfig::shortContext, config);
    if (Status failed = manager.startWithModels(models)) {
        std::fprintf(stderr, "%s\n", failed->description().c_str());
        return 1;
    }
    StreamingUpdateStream updates = manager.transcriptionUpdates();
    std::thread printer([&updates] {
        while (auto update = updates.next())
            printUpdate(*update);
    });
    constexpr std::size_t bufferSamples = 1600;
    for (std::size_t start = 0; start < audio.size(); start += bufferSamples) {
        const std::size_t end = std::min(audio.size(), start + bufferSamples);
        manager.streamAudio(AudioBuffer{AudioFormat{}, std::int64_t(end - start),
                                        std::vector<float>(audio.begin() + std::ptrdiff_t(start), audio.begin() + std::ptrdiff_t(end))});
    }
    auto text = manager.finish();
    manager.cancel();
    printer.join();
    if (!text) {
        std::fprintf(stderr, "%s\n", text.error().description().c_str());
        return 1;
    }
    std::printf("final: %s\n", text.value().c_str());
    return 0;
}

template <typename T>
Result<T> measured(PerformanceMonitor& monitor, const std::string& name, float audioSeconds,
                   const std::function<Result<T>()>& operation)
{
    auto result = monitor.measureOperation(name, audioSeconds, operation);
    if (!result)
        return result.error();
    return std::move(result.value().first);
}

// The file in the 30 s pieces the application transcribes, each measured when a monitor is given.
int transcribeInPieces(const std::vector<float>& audio, const AsrModels& models, const ASRConfig& config,
                       PerformanceMonitor* monitor)
{
    AsrManager manager(config);
    manager.initialize(models);
    PiecewiseTranscriber transcriber(manager);
    for (std::size_t start = 0; start < audio.size(); start += PiecewiseTranscriber::pieceSamples) {
        const std::size_t end = std::min(audio.size(), start + std::size_t(PiecewiseTranscriber::pieceSamples));
        const std::function<Result<PiecewiseTranscriber::Piece>()> transcribe = [&] {
            return transcriber.transcribePiece(std::vector<float>(audio.begin() + std::ptrdiff_t(start), audio.begin() + std::ptrdiff_t(end)),
                                               std::int64_t(start));
        };
        auto piece = monitor ? measured(*monitor, "piece " + std::to_string(start / PiecewiseTranscriber::pieceSamples + 1),
                                        float(end - start) / 16000.0f, transcribe)
                             : transcribe();
        if (!piece) {
            std::fprintf(stderr, "%s\n", piece.error().description().c_str());
            manager.cleanup();
            return 1;
        }
        std::printf("[%.2f - %.2f] %s\n", piece->start, piece->end, piece->text.c_str());
        for (const auto& word : piece->words)
            printWord(word);
    }
    if (auto last = transcriber.finish())
        printWord(*last);
    manager.cleanup();
    return 0;
}

void printMetrics(const PerformanceMonitor& monitor)
{
    if (auto metrics = monitor.aggregatedMetrics())
        std::printf("%s\n", metrics->summary().c_str());
}

}

int main(int argc, char** argv)
{
    StreamingAudioSourceFactory::removeLeftovers();
    std::string file, models;
    bool streaming = false;
    bool metrics = false;
    std::optional<mlrt::ModelConfiguration> configuration;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--models" && i + 1 < argc) {
            models = argv[++i];
        } else if (argument == "--threads" && i + 1 < argc) {
            configuration = AsrModels::defaultConfiguration();
            configuration->threadCount = std::atoi(argv[++i]);
            if (configuration->threadCount < 1)
                return usage();
        } else if (argument == "--stream") {
            streaming = true;
        } else if (argument == "--metrics") {
            metrics = true;
        } else if (file.empty() && argument.rfind("--", 0) != 0) {
            file = argument;
        } else {
            return usage();
        }
    }
    if (file.empty() || models.empty())
        return usage();
    auto samples = WavFileReader::read16kMono(file);
    if (!samples) {
        std::fprintf(stderr, "%s\n", samples.error().description().c_str());
        return 1;
    }
    auto loaded = AsrModels::load(models, configuration, AsrModels::detectVersion(models).value_or(AsrModelVersion::v3));
    if (!loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().description().c_str());
        return 1;
    }
    // The blank is the id after the last vocabulary piece (8192 for the published v3 set), which also
    // fits sets converted from smaller files.
    ASRConfig config = ASRConfig::defaultConfig();
    config.tdtConfig.blankId = int(loaded->vocabulary.size());
    std::optional<PerformanceMonitor> monitor;
    if (metrics)
        monitor.emplace();
    int status = 0;
    if (streaming && monitor) {
        const std::function<Result<int>()> run = [&]() -> Result<int> { return stream(samples.value(), loaded.value(), config); };
        status = measured(*monitor, "stream", float(samples->size()) / 16000.0f, run).value();
    } else if (streaming) {
        status = stream(samples.value(), loaded.value(), config);
    } else {
        status = transcribeInPieces(samples.value(), loaded.value(), config, monitor ? &*monitor : nullptr);
    }
    if (status == 0 && monitor)
        printMetrics(*monitor);
    return status;
}
