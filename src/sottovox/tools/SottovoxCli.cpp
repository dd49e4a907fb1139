// Transcribes audio files with a Sottovox model folder, or names their language, without the app;
// --recommend prints the models this machine is recommended and able to run; --mic transcribes a microphone live.
#include "MicTranscription.h"
#include "Recommendations.h"
#include "audioio/AudioFileCheck.h"
#include "sottovox/Logging.h"
#include "sottovox/Sottovox.h"
#include "sottovox/TranscriptionUtilities.h"
#include "sottovox/WriteJSON.h"
#include "sottovox/WriteSRT.h"
#include "sottovox/WriteVTT.h"

#include <mlrt/Log.h>
#include <mlrt/NumberArgument.h>
#include <mlrt/ToolMain.h>
#include <mlrt/ToolUsage.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace sottovox;

namespace {

// The command line after parsing. An empty optional means the option was not given, which later
// code relies on to choose defaults.
struct Arguments {
    std::optional<std::string> modelFolder;
    std::optional<std::string> language;
    // Each folder that is set also switches on its output format, and several may be set together.
    std::optional<std::string> jsonDir, srtDir, vttDir;
    bool vad = false;
    bool detectLanguage = false;
    bool verbose = false;
    bool prefillCache = true;
    bool mic = false;
    std::optional<std::string> device;
    std::optional<double> seconds;
    // Zero stands for an option that was not given, since --threads itself accepts only 1 and up.
    int threads = 0;
    std::vector<std::string> files;
};

const char* const usageText = "usage: sottovox-cli --model-folder DIR [--language CODE] [--vad] [--threads N] [--no-prefill-cache]\n"
                    "                    [--json OUTDIR] [--srt OUTDIR] [--vtt OUTDIR] [--verbose] FILE...\n"
                    "       sottovox-cli --model-folder DIR --detect-language FILE...\n"
                    "       sottovox-cli --model-folder DIR --mic [--device NAME] [--seconds N] [--language CODE]\n"
                    "       sottovox-cli --list-devices\n"
                    "       sottovox-cli --recommend [--hub]\n"
                    "       sottovox-cli --available PATTERN...\n"
                    "--hub asks the model hub's ggerganov/whisper.cpp repository for its support file (SOTTOVOX_HUB_ENDPOINT\n"
                    "replaces the hub's address); the built-in table answers when it publishes none or cannot be reached,\n"
                    "and the reason is shown.\n"
                    "--available names the supported models that match any shell pattern, by the same file.\n";

void printUsage(std::FILE* out)
{
    std::fputs(usageText, out);
}

const mlrt::NumberArgument threadsArgument{"--threads", "a whole number of threads", 1, mlrt::NumberArgument::maxThreads};
// Longer than a day, a recording is stopped with Ctrl+C.
const mlrt::NumberArgument secondsArgument{"--seconds", "a number of seconds", 0.1, 86400};

// The options of the forms that take no others, and what they go with.
const std::map<std::string, std::string> aloneOptions{{"--list-devices", "takes no other options"},
                                                      {"--recommend", "takes no other options but --hub"},
                                                      {"--hub", "goes only with --recommend"},
                                                      {"--available", "takes one or more patterns and no other options"}};

// The option's number, or nothing after saying what was wrong with it.
template <typename Number>
std::optional<Number> number(const mlrt::Result<Number>& read)
{
    // The message is printed here, so callers need only pass the empty result on.
    if (!read) {
        std::cerr << read.error().message << "\n";
        return std::nullopt;
    }
    return read.value();
}

// Reads the arguments from left to right and then checks that the combination makes sense. An
// empty result makes toolMain print the usage, so only mistakes that the usage text would not make
// plain get a message of their own here.
std::optional<Arguments> parse(int argc, char** argv)
{
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Takes the following argument and moves i past it, so the loop does not read it again as
        // an option or a file. At the end of the line it returns nothing and leaves i alone.
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        // The options that take plain text differ only in the field they fill, so they share one
        // branch below; a null pointer sends the argument on to the other tests.
        std::optional<std::string>* target = option == "--model-folder" ? &arguments.modelFolder
                                             : option == "--language"   ? &arguments.language
                                             : option == "--json"       ? &arguments.jsonDir
                                             : option == "--srt"        ? &arguments.srtDir
                                             : option == "--vtt"        ? &arguments.vttDir
                                             : option == "--device"     ? &arguments.device
                                                                        : nullptr;
        if (target) {
            // Assigns and tests in one step. The test is whether a value was present, so an empty
            // string passes, and a repeated option keeps its last value.
            if (!(*target = value()))
                return std::nullopt;
        } else if (option == "--threads") {
            const auto text = value();
            // A missing value and an unreadable number both leave count empty, but only the latter
            // has printed a message.
            const auto count = text ? number(threadsArgument.readWhole(*text)) : std::nullopt;
            if (!count)
                return std::nullopt;
            arguments.threads = int(*count);
        } else if (option == "--seconds") {
            const auto text = value();
            if (!text || !(arguments.seconds = number(secondsArgument.read(*text))))
                return std::nullopt;
        } else if (option == "--mic") {
            arguments.mic = true;
        } else if (option == "--vad") {
            arguments.vad = true;
        } else if (option == "--detect-language") {
            arguments.detectLanguage = true;
        } else if (option == "--no-prefill-cache") {
            arguments.prefillCache = false;
        } else if (option == "--verbose") {
            arguments.verbose = true;
        } else if (const auto alone = aloneOptions.find(option); alone != aloneOptions.end()) {
            std::cerr << option << " " << alone->second << "\n";
            return std::nullopt;
        } else if (option.starts_with("--")) {
            std::cerr << "Unknown option " << option << "\n";
            return std::nullopt;
        } else {
            arguments.files.push_back(option);
        }
    }
    // Exactly one source of audio is allowed. With --mic and a file the two sides are true and
    // false, and with neither they are false and true; both are refused. The second case prints
    // only the usage.
    if (arguments.mic != arguments.files.empty()) {
        if (arguments.mic)
            std::cerr << "--mic takes no files\n";
        return std::nullopt;
    }
    // These two would have no effect on files, so they are refused instead of being ignored.
    if (!arguments.mic && (arguments.device || arguments.seconds)) {
        std::cerr << "--device and --seconds go with --mic\n";
        return std::nullopt;
    }
    return arguments;
}

// Options for transcribing files. Language detection is switched on only when no language was
// given, and word timestamps are always asked for.
DecodingOptions decodingOptions(const Arguments& arguments)
{
    DecodingOptions options{.language = arguments.language,
                            .usePrefillCache = arguments.prefillCache,
                            .detectLanguage = !arguments.language,
                            .wordTimestamps = true};
    if (arguments.vad)
        options.chunkingStrategy = ChunkingStrategy::vad;
    return options;
}

// One result for the whole file: the chunked path gives one per voice chunk, already on the file's time line,
// merged by the package's own rules (texts joined with spaces, timings summed or bounded field by field).
std::shared_ptr<TranscriptionResult> wholeFile(const Sottovox::ResultList& results)
{
    // A single result is handed back as it is, with no merging; any other number goes through the
    // package's combination.
    if (results.size() == 1)
        return results.front();
    return TranscriptionUtilities::combineResults(results);
}

// The writers of the formats asked for.
std::vector<std::unique_ptr<ResultWriting>> writers(const Arguments& arguments)
{
    // Built afresh at each call from the folders given, in the order JSON, SRT, VTT, so the check
    // before loading and the later writing use the same set.
    std::vector<std::unique_ptr<ResultWriting>> chosen;
    if (arguments.jsonDir)
        chosen.push_back(std::make_unique<WriteJSON>(*arguments.jsonDir));
    if (arguments.srtDir)
        chosen.push_back(std::make_unique<WriteSRT>(*arguments.srtDir));
    if (arguments.vttDir)
        chosen.push_back(std::make_unique<WriteVTT>(*arguments.vttDir));
    return chosen;
}

std::string resultName(const std::string& file)
{
    // Drops the folder and the last extension only: "talks/day.one.wav" becomes "day.one". The
    // same name serves the early check and the writing, so both speak of the same target.
    return std::filesystem::path(file).stem().string();
}

// An output that cannot be written is told before any model loads.
bool targetsWritable(const Arguments& arguments, const std::vector<std::string>& files)
{
    // Tries each format with each file and stops at the first refusal. With --mic the file list is
    // empty, so there is nothing to check and the answer is true.
    for (const auto& writer : writers(arguments))
        for (const std::string& file : files)
            if (const auto refused = writer->checkTarget(resultName(file))) {
                std::cerr << refused->message << "\n";
                return false;
            }
    return true;
}

bool writeAll(const Arguments& arguments, const TranscriptionResult& result, const std::string& file)
{
    // A format that fails is reported and remembered, but the remaining ones are still written.
    bool ok = true;
    for (const auto& writer : writers(arguments)) {
        const ResultWriting::Outcome outcome = writer->write(result, resultName(file));
        if (!outcome) {
            std::cerr << outcome.error().message << "\n";
            ok = false;
        }
    }
    return ok;
}

} // namespace

// Runs in order of cost: the forms that need no engine, then parsing, then checks of inputs,
// outputs and microphone, and only then the engine. After that one of three modes follows: live,
// language detection or transcription. With several files a failure marks the status as 1 without
// stopping the others.
static int toolMain(int argc, char** argv)
{
    // These forms are matched by position and, apart from --available, by exact argument count;
    // anything else falls through to parse, which explains the misuse.
    if (argc == 2 && std::string(argv[1]) == "--recommend")
        return Recommendations::printLocal();
    if (argc == 3 && std::string(argv[1]) == "--recommend" && std::string(argv[2]) == "--hub")
        return Recommendations::printFromHub();
    // Everything after the option is a pattern, even if it starts with dashes.
    if (argc >= 3 && std::string(argv[1]) == "--available")
        return Recommendations::printAvailable({argv + 2, argv + argc});
    if (argc == 2 && std::string(argv[1]) == "--list-devices")
        return MicTranscription::listDevices();
    const std::optional<Arguments> arguments = parse(argc, argv);
    if (!arguments) {
        return mlrt::usageError(printUsage);
    }
    // A file that cannot be read or holds no audio is said to be so before any model is loaded, and the
    // others go on.
    int status = 0;
    // Only the files that passed the check; the later steps use this list and not the one in
    // arguments.
    std::vector<std::string> files;
    for (const std::string& file : arguments->files) {
        if (const auto problem = audioio::AudioFileCheck::problemWith(file)) {
            std::cerr << problem->message() << "\n";
            status = 1;
        } else {
            files.push_back(file);
        }
    }
    // Parsing has ensured at least one file here, so an empty list means that each was refused and
    // status is already 1.
    if (!arguments->mic && files.empty())
        return status;
    // Unlike a bad input file, one unwritable target ends the whole run, before time is spent on
    // loading and transcribing.
    if (!targetsWritable(*arguments, files))
        return 1;
    if (arguments->mic) {
        if (const std::optional<std::string> problem = MicTranscription::inputProblem()) {
            std::cerr << "Cannot record from the microphone: " << *problem << "\n";
            return 1;
        }
    }
    SottovoxConfig config;
    config.modelFolder = arguments->modelFolder;
    // A model is downloaded only when no folder was named.
    config.download = !arguments->modelFolder;
    config.load = true;
    config.verbose = arguments->verbose;
    config.logLevel = Logging::LogLevel::debug;
    config.threadCount = arguments->threads;
    // Each stage of the model is kept on the CPU.
    config.computeOptions = ModelComputeOptions{.melCompute = mlrt::ComputeUnits::cpuOnly,
                                                .audioEncoderCompute = mlrt::ComputeUnits::cpuOnly,
                                                .textDecoderCompute = mlrt::ComputeUnits::cpuOnly,
                                                .prefillCompute = mlrt::ComputeUnits::cpuOnly};
    auto engine = Sottovox::create(config);
    if (!engine) {
        std::cerr << "Cannot set up the engine: " << engine.error().message() << "\n";
        return 1;
    }
    // The live mode builds its own options instead of calling decodingOptions, so changes made
    // there do not reach it. Its return value becomes the exit status.
    if (arguments->mic)
        return MicTranscription::transcribe(
            engine.value(), {arguments->device, arguments->seconds,
                             DecodingOptions{.language = arguments->language,
                                             .usePrefillCache = arguments->prefillCache,
                                             .skipSpecialTokens = true}});
    if (arguments->detectLanguage) {
        for (const std::string& file : files) {
            auto detected = engine.value()->identifyLanguageOfFile(file);
            // A file whose language cannot be told is reported, and the loop goes on to the next.
            if (!detected) {
                std::cerr << file << ": " << detected.error().message() << "\n";
                status = 1;
                continue;
            }
            // The result is a pair, of which only the language is printed, after the file name and
            // a tab.
            std::cout << file << "\t" << detected.value().first << "\n";
        }
        return status;
    }
    const DecodingOptions options = decodingOptions(*arguments);
    // Errors come back per file instead of ending the batch. The loop below pairs outcome i with
    // files[i], so it depends on one outcome for each file in the same order.
    const std::vector<Sottovox::Outcome> outcomes = engine.value()->transcribeFilesCollectingErrors(files, options);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const std::string& file = files[i];
        if (!outcomes[i]) {
            std::cerr << file << ": " << outcomes[i].error().message() << "\n";
            status = 1;
            continue;
        }
        // A file can yield several results, one for each voice chunk; they are merged first so
        // that it gets one output line and one file per format.
        const std::shared_ptr<TranscriptionResult> result = wholeFile(outcomes[i].value());
        // Printed before the output files are written, so the transcript is still shown when a
        // write fails.
        std::cout << file << "\t" << result->language() << "\t" << result->text() << "\n";
        if (!writeAll(*arguments, *result, file))
            status = 1;
    }
    return status;
}

int main(int argc, char** argv)
{
    // Help is answered before the log sink is set and before any argument is judged.
    if (mlrt::printedHelp(argc, argv, printUsage))
        return 0;
    // The runtime's notes on how it holds a model's weights are shown only with --verbose, as the tool's own are.
    mlrt::Log::setSink([](const std::string& message) { sottovox::Logging::info(message); });
    return mlrt::runTool("sottovox-cli", toolMain, argc, argv);
}
