// Transcribes a WAV file with a Parakeet model folder and prints the text with token times; with
// --stream it feeds the file to a streaming manager in short buffers and prints each update as it comes.
#include <marlowave/AsrManager.h>
#include <marlowave/AsrModels.h>
#include <marlowave/PiecewiseTranscriber.h>
#include <marlowave/streaming/StreamingAsrManager.h>
#include <marlowave/StreamingAudioSourceFactory.h>
#include <marlowave/WavFileReader.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

using namespace marlowave;

namespace {

int usage()
{
    std::fprintf(stderr, "usage: marlowave-asr FILE --models DIR [--threads N] [--stream]\n");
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

}

int main(int argc, char** argv)
{
    StreamingAudioSourceFactory::removeLeftovers();
    std::string file, models;
    bool streaming = false;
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
    if (streaming)
        return stream(samples.value(), loaded.value(), config);
    AsrManager manager(config);
    manager.initialize(loaded.value());
    PiecewiseTranscriber transcriber(manager);
    const auto& audio = samples.value();
    for (std::size_t start = 0; start < audio.size(); start += PiecewiseTranscriber::pieceSamples) {
        const std::size_t end = std::min(audio.size(), start + std::size_t(PiecewiseTranscriber::pieceSamples));
        auto piece = transcriber.transcribePiece(std::vector<float>(audio.begin() + std::ptrdiff_t(start), audio.begin() + std::ptrdiff_t(end)),
                                                 std::int64_t(start));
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
