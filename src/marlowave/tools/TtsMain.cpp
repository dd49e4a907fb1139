// marlowave-tts "TEXT" --voice ID --out FILE.wav [--speed X] [--variant 5s|15s]: speaks a text into a
// 24 kHz WAV file and prints its chunks, one line each: index, model, tokens, words and text.
// --text-file FILE in place of TEXT reads the text from FILE, or from standard input for "-".
#include "marlowave/StreamingAudioSourceFactory.h"
#include "marlowave/tts/TtSManager.h"

#include <mlrt/FileReplacement.h>
#include <mlrt/NumberArgument.h>
#include <mlrt/RegularFile.h>
#include <mlrt/ToolMain.h>
#include <mlrt/ToolUsage.h>

#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

using namespace marlowave;

namespace {

void printUsage(std::FILE* out)
{
    std::fprintf(out, "usage: marlowave-tts TEXT --out FILE.wav [--voice ID] [--speed X] [--variant 5s|15s]\n"
                         "       marlowave-tts --text-file FILE|- --out FILE.wav [--voice ID] [--speed X] [--variant 5s|15s]\n");
}

int usage()
{
    return mlrt::usageError(printUsage);
}

// Below 0.1 the synthesiser would speak at 0.1 anyway; beyond 10 it keeps too few samples to be heard as speech.
const mlrt::NumberArgument speedArgument{"--speed", "a speaking speed", 0.1, 10};

// A text too long for the command line comes from a file or, for "-", from standard input.
Result<std::string> readText(const std::string& source)
{
    if (source != "-") {
        mlrt::Result<std::string> text = mlrt::RegularFile::read(source, std::numeric_limits<std::uint64_t>::max());
        if (!text)
            return Error{Error::Kind::fileReadCorruptFile, text.error().message, 0, source};
        return std::move(text.value());
    }
    std::ostringstream text;
    text << std::cin.rdbuf();
    if (std::cin.bad())
        return Error{Error::Kind::fileReadCorruptFile, "Cannot read standard input", 0, source};
    return text.str();
}

struct Options {
    std::optional<std::string> text;
    std::optional<std::string> textFile; // "-" for standard input
    std::string voice = "af_heart";
    std::string out;
    float speed = 1.0f;
    std::optional<TtsVariant> variant;
};

std::optional<Options> parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--voice" && hasValue) {
            options.voice = argv[++i];
        } else if (argument == "--out" && hasValue) {
            options.out = argv[++i];
        } else if (argument == "--speed" && hasValue) {
            const mlrt::Result<double> speed = speedArgument.read(argv[++i]);
            if (!speed) {
                std::fprintf(stderr, "marlowave-tts: %s\n", speed.error().message.c_str());
                return std::nullopt;
            }
            options.speed = float(speed.value());
        } else if (argument == "--text-file" && hasValue && !options.text && !options.textFile) {
            options.textFile = argv[++i];
        } else if (argument == "--variant" && hasValue) {
            const std::string value = argv[++i];
            if (value != "5s" && value != "15s")
                return std::nullopt;
            options.variant = value == "5s" ? TtsVariant::fiveSecond : TtsVariant::fifteenSecond;
        } else if (!options.text && !options.textFile && argument.rfind("--", 0) != 0) {
            options.text = argument;
        } else {
            return std::nullopt;
        }
    }
    if ((!options.text && !options.textFile) || options.out.empty())
        return std::nullopt;
    return options;
}

}

static int toolMain(int argc, char** argv)
{
    StreamingAudioSourceFactory::removeLeftovers();
    std::optional<Options> options = parse(argc, argv);
    if (!options)
        return usage();
    if (options->textFile) {
        Result<std::string> text = readText(*options->textFile);
        if (!text) {
            std::fprintf(stderr, "marlowave-tts: %s\n", text.error().description().c_str());
            return 1;
        }
        options->text = std::move(text.value());
    }
    // Loading and warming the models takes long on a full-size model; a bad request should not wait for it.
    if (Status refused = TtSManager::checkRequest(*options->text, options->voice)) {
        std::fprintf(stderr, "marlowave-tts: %s\n", refused->description().c_str());
        return 1;
    }
    if (mlrt::Status writable = mlrt::checkReplaceable(options->out); !writable) {
        std::fprintf(stderr, "marlowave-tts: %s\n", writable.error().message.c_str());
        return 1;
    }
    TtSManager manager(options->voice, 0, std::make_shared<KokoroModelCache>());
    if (Status failed = manager.initialize()) {
        std::fprintf(stderr, "marlowave-tts: %s\n", failed->description().c_str());
        return 1;
    }
    const auto result = manager.streamToFile(*options->text, options->out, options->voice, 0, options->speed, options->variant);
    if (!result) {
        std::fprintf(stderr, "marlowave-tts: %s\n", result.error().description().c_str());
        return 1;
    }
    for (const KokoroWrittenChunk& chunk : result.value()) {
        std::printf("%d\t%s\t%d tokens\t%d words\t%zu samples\t%s\n", chunk.info.index, variantLabel(chunk.info.variant).c_str(),
                    chunk.info.tokenCount, chunk.info.wordCount, chunk.sampleCount, chunk.info.text.c_str());
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (mlrt::printedHelp(argc, argv, printUsage))
        return 0;
    return mlrt::runTool("marlowave-tts", toolMain, argc, argv);
}
