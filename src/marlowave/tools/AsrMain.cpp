// Transcribes a WAV file with a Parakeet model folder and prints the text with token times; with
// --stream it feeds the file to a streaming session in short buffers and prints each update as it comes;
// --sessions N streams N files at once through one session sharing one model set.
// With --metrics the performance monitor measures each 30 s piece (or the whole stream) and its summary
// is printed after the run.
#include <audioio/AudioFileCheck.h>
#include <marlowave/AsrManager.h>
#include <marlowave/AsrModels.h>
#include <marlowave/PerformanceMonitor.h>
#include <marlowave/PiecewiseTranscriber.h>
#include <marlowave/streaming/StreamingAsrSession.h>
#include <marlowave/StreamingAudioSourceFactory.h>
#include <marlowave/WavFileReader.h>
#include <mlrt/NumberArgument.h>
#include <mlrt/ToolMain.h>
#include <mlrt/ToolUsage.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace marlowave;

namespace {

void printUsage(std::FILE* out)
{
    std::fprintf(out, "usage: marlowave-asr FILE --models DIR [--threads N] [--stream] [--metrics]\n"
                         "       marlowave-asr --sessions N FILE... --models DIR [--threads N] [--metrics]\n");
}

int usage()
{
    return mlrt::usageError(printUsage);
}

void printWord(const PiecewiseTranscriber::Word& word)
{
    std::printf("  [%.2f - %.2f] %s\n", word.start, word.end, word.text.c_str());
}

// Serialises the lines of streams printed from several threads.
std::mutex printing;

void printUpdate(const std::string& prefix, const StreamingTranscriptionUpdate& update)
{
    // One lock covers the update and its token lines, so they stay together.
    std::lock_guard lock(printing);
    std::printf("%s%s (%.2f): %s\n", prefix.c_str(), update.isConfirmed ? "confirmed" : "volatile", double(update.confidence),
                update.text.c_str());
    for (const TokenTiming& timing : update.tokenTimings)
        std::printf("%s  [%.2f - %.2f] %s\n", prefix.c_str(), timing.startTime, timing.endTime, timing.token.c_str());
    // Shows the update at once even when the output is a pipe or file.
    std::fflush(stdout);
}

// One input with its result. The manager is null until stream creates it, and text stays empty
// until feed has the outcome of finish; each feeder writes only its own entry, and stream reads
// the texts after joining the feeders.
struct StreamedFile {
    std::string name;
    std::vector<float> audio;
    std::shared_ptr<StreamingAsrManager> manager;
    std::optional<Result<std::string>> text;
};

// Feeds the audio in 100 ms buffers and waits for the whole text.
void feed(StreamedFile& file)
{
    constexpr std::size_t bufferSamples = 1600;
    const std::vector<float>& audio = file.audio;
    // A file of 4000 samples goes in as 1600, 1600 and 800. streamAudio never waits, so the audio
    // is queued as fast as it is copied, not at playing speed; an empty file queues nothing and
    // goes straight to finish.
    for (std::size_t start = 0; start < audio.size(); start += bufferSamples) {
        const std::size_t end = std::min(audio.size(), start + bufferSamples);
        file.manager->streamAudio(AudioBuffer{AudioFormat{}, std::int64_t(end - start),
                                              std::vector<float>(audio.begin() + std::ptrdiff_t(start), audio.begin() + std::ptrdiff_t(end))});
    }
    file.text = file.manager->finish();
}

// Streams every file at once through one session on the already loaded models, one audio source per
// file, printing updates from other threads while they arrive. Lines carry the file name when there
// are several files.
int stream(std::vector<StreamedFile>& files, const AsrModels& models, const ASRConfig& config)
{
    // The loader hands out the set already in memory, so neither the session nor a manager's
    // recovery reads the folder again.
    StreamingAsrSession session([models]() -> Result<AsrModels> { return models; }, config);
    // These serve only as keys here, since the samples come from the files. The index used on them
    // stays in range because toolMain allows at most maxSessions files.
    const AudioSource sources[] = {AudioSource::microphone, AudioSource::system};
    std::vector<StreamingUpdateStream> updates;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto manager = session.createStream(sources[i], StreamingAsrConfig::shortContext);
        if (!manager) {
            std::fprintf(stderr, "%s: %s\n", files[i].name.c_str(), manager.error().description().c_str());
            // Cancels the managers already started for earlier files.
            session.cleanup();
            return 1;
        }
        files[i].manager = manager.value();
        // Taken before any audio is fed, so no update is missed.
        updates.push_back(files[i].manager->transcriptionUpdates());
    }
    const auto prefix = [&files](const StreamedFile& file) { return files.size() > 1 ? file.name + ": " : std::string(); };
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The threads start after the vector is full, because a later push_back could move the
        // streams they read. The loop ends when next has given every queued update and the stream
        // is over.
        threads.emplace_back([&updates, i, label = prefix(files[i])] {
            while (auto update = updates[i].next())
                printUpdate(label, *update);
        });
    }
    std::vector<std::thread> feeders;
    for (StreamedFile& file : files)
        feeders.emplace_back(feed, std::ref(file));
    // The feeders come first, so every text is set before cleanup cancels the managers; the
    // printing threads are joined after that, as they run until their streams end. Once they are
    // joined only this thread prints, so the final lines need no lock.
    for (std::thread& feeder : feeders)
        feeder.join();
    session.cleanup();
    for (std::thread& thread : threads)
        thread.join();
    int status = 0;
    for (const StreamedFile& file : files) {
        // The outer optional was filled by feed; this tests the result inside it. A failed file
        // sets the status to 1, but the other files' texts are still printed.
        if (*file.text) {
            std::printf("%sfinal: %s\n", prefix(file).c_str(), file.text->value().c_str());
        } else {
            std::fprintf(stderr, "%s: %s\n", file.name.c_str(), file.text->error().description().c_str());
            status = 1;
        }
    }
    return status;
}

// Runs the operation under the monitor and unwraps the value from the pair it returns. T is
// deduced only from a real std::function, so callers build one first instead of passing a lambda.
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
    // With 30 s pieces of 480000 samples, a file of 1000000 starts pieces at 0, 480000 and 960000;
    // the last holds 40000 samples, 2.5 s, and is measured as piece 3.
    for (std::size_t start = 0; start < audio.size(); start += PiecewiseTranscriber::pieceSamples) {
        const std::size_t end = std::min(audio.size(), start + std::size_t(PiecewiseTranscriber::pieceSamples));
        const std::function<Result<PiecewiseTranscriber::Piece>()> transcribe = [&] {
            return transcriber.transcribePiece(std::vector<float>(audio.begin() + std::ptrdiff_t(start), audio.begin() + std::ptrdiff_t(end)),
                                               std::int64_t(start));
        };
        auto piece = monitor ? measured(*monitor, "piece " + std::to_string(start / PiecewiseTranscriber::pieceSamples + 1),
                                        float(end - start) / 16000.0f, transcribe)
                             : transcribe();
        // The first failed piece ends the run; what was printed before it stands.
        if (!piece) {
            std::fprintf(stderr, "%s\n", piece.error().description().c_str());
            manager.cleanup();
            return 1;
        }
        std::printf("[%.2f - %.2f] %s\n", piece->start, piece->end, piece->text.c_str());
        for (const auto& word : piece->words)
            printWord(word);
    }
    // One more word can come out after the last piece, and it belongs to the listing as well.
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

// A session keys its streams by audio source, so it streams at most one file per source.
constexpr int maxSessions = 2;

// Status 2 tells a wrong command line from failed work, which gives 1.
int fail(const std::string& message)
{
    std::fprintf(stderr, "marlowave-asr: %s\n", message.c_str());
    return 2;
}

int refuse(const std::string& message)
{
    // Gives the specific reason first, then the usage text, whose status is the one returned.
    fail(message);
    return usage();
}

// A folder with the catalogue's name is completed and repaired like the app's; any other folder is only read.
Result<AsrModels> loadModels(const std::string& folder, const std::optional<mlrt::ModelConfiguration>& configuration)
{
    std::filesystem::path path = std::filesystem::path(folder).lexically_normal();
    // A trailing slash leaves an empty file name: "models/set/" becomes "models/set", so that
    // detectVersion sees "set".
    if (path.filename().empty())
        path = path.parent_path();
    if (const std::optional<AsrModelVersion> catalogued = AsrModels::detectVersion(path.filename().string()))
        return AsrModels::load(path.string(), configuration, *catalogued);
    // Treated as version 3 whatever its name.
    return AsrModels::loadFolder(folder, configuration, AsrModelVersion::v3);
}

const mlrt::NumberArgument threadsArgument{"--threads", "a whole number of threads", 1, mlrt::NumberArgument::maxThreads};
const mlrt::NumberArgument sessionsArgument{"--sessions", "a whole number of files", 1, maxSessions};

}

// Checks the whole command line, then reads every audio file, and only then loads the models, so a
// mistake in the arguments or an unreadable file shows up before the long load.
static int toolMain(int argc, char** argv)
{
    StreamingAudioSourceFactory::removeLeftovers();
    std::vector<std::string> files;
    std::string models;
    bool streaming = false;
    bool metrics = false;
    int sessions = 0;
    std::optional<mlrt::ModelConfiguration> configuration;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // An option that lacks its value fails this test and, as it starts with two dashes, ends
        // in the usage text.
        if (argument == "--models" && i + 1 < argc) {
            models = argv[++i];
        } else if (argument == "--threads" && i + 1 < argc) {
            const mlrt::Result<long long> threads = threadsArgument.readWhole(argv[++i]);
            if (!threads)
                return refuse(threads.error().message);
            // Left empty without --threads; with it, only the thread count departs from the
            // default configuration.
            configuration = AsrModels::defaultConfiguration();
            configuration->threadCount = int(threads.value());
        } else if (argument == "--stream") {
            streaming = true;
        } else if (argument == "--sessions" && i + 1 < argc) {
            const mlrt::Result<long long> count = sessionsArgument.readWhole(argv[++i]);
            if (!count)
                return refuse(count.error().message + ": one file streams per audio source (microphone, system)");
            // At least 1 here, so 0 later means that the option was not given.
            sessions = int(count.value());
            streaming = true;
        } else if (argument == "--metrics") {
            metrics = true;
        } else if (argument.rfind("--", 0) != 0) {
            files.push_back(argument);
        } else {
            return usage();
        }
    }
    if (files.empty() || models.empty())
        return usage();
    if (sessions > 0 && files.size() != std::size_t(sessions))
        return fail("--sessions " + std::to_string(sessions) + " needs " + std::to_string(sessions) + " files, got " +
                    std::to_string(files.size()));
    // Without --sessions a single file is accepted, even with --stream.
    if (sessions == 0 && files.size() > 1)
        return usage();
    std::vector<StreamedFile> inputs;
    std::size_t totalSamples = 0;
    for (const std::string& file : files) {
        if (const auto problem = audioio::AudioFileCheck::problemWith(file)) {
            std::fprintf(stderr, "marlowave-asr: %s\n", problem->message().c_str());
            return 1;
        }
        auto samples = WavFileReader::read16kMono(file);
        if (!samples) {
            std::fprintf(stderr, "%s: %s\n", file.c_str(), samples.error().description().c_str());
            return 1;
        }
        // Gives the audio length for the stream measurement: 160000 and 320000 samples make 30 s.
        totalSamples += samples->size();
        inputs.push_back(StreamedFile{file, std::move(samples.value()), nullptr, std::nullopt});
    }
    auto loaded = loadModels(models, configuration);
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
        // Wraps the status, even 1, in a successful result, so a file that failed does not make
        // the measured operation count as failed.
        const std::function<Result<int>()> run = [&]() -> Result<int> { return stream(inputs, loaded.value(), config); };
        status = measured(*monitor, "stream", float(totalSamples) / 16000.0f, run).value();
    } else if (streaming) {
        status = stream(inputs, loaded.value(), config);
    } else {
        status = transcribeInPieces(inputs.front().audio, loaded.value(), config, monitor ? &*monitor : nullptr);
    }
    if (status == 0 && monitor)
        printMetrics(*monitor);
    return status;
}

int main(int argc, char** argv)
{
    // Help is answered before toolMain does any work.
    if (mlrt::printedHelp(argc, argv, printUsage))
        return 0;
    return mlrt::runTool("marlowave-asr", toolMain, argc, argv);
}
