// sottovox-audio-probe FILE [--start S --end E]: loads a file as the recogniser hears it (16 kHz mono)
// and prints the sample count and duration.
#include "audioio/AudioFile.h"
#include "audioio/AudioFileCheck.h"
#include "sottovox/AudioProcessor.h"

#include <mlrt/NumberArgument.h>
#include <mlrt/ToolMain.h>
#include <mlrt/ToolUsage.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <string>

namespace {

void printUsage(std::FILE* out)
{
    std::fprintf(out, "usage: sottovox-audio-probe FILE [--start SECONDS] [--end SECONDS]\n");
}

int usage()
{
    return mlrt::usageError(printUsage);
}

// An end past the end of the file reads as its end; a start must lie inside the file, which is checked
// once it is open.
mlrt::NumberArgument timeArgument(const std::string& option)
{
    return {option, "a time in seconds", 0, std::numeric_limits<double>::infinity()};
}

// The file's length in seconds; nothing for a missing file, which the read names.
std::optional<double> duration(const std::string& path)
{
    const auto file = audioio::AudioFile::open(path);
    if (!file)
        return std::nullopt;
    return double(file.value().frameCount()) / file.value().sampleRate();
}

} // namespace

static int toolMain(int argc, char** argv)
{
    std::optional<std::string> path;
    std::optional<double> start;
    std::optional<double> end;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if ((argument == "--start" || argument == "--end") && i + 1 < argc) {
            const mlrt::Result<double> value = timeArgument(argument).read(argv[++i]);
            if (!value) {
                std::fprintf(stderr, "%s\n", value.error().message.c_str());
                return usage();
            }
            (argument == "--start" ? start : end) = value.value();
        } else if (!path && argument.rfind("--", 0) != 0) {
            path = argument;
        } else {
            return usage();
        }
    }
    if (!path)
        return usage();
    if (start && end && !(*start < *end)) {
        std::fprintf(stderr, "--start must come before --end\n");
        return usage();
    }
    if (const auto problem = audioio::AudioFileCheck::problemWith(*path)) {
        std::fprintf(stderr, "%s\n", problem->message().c_str());
        return 1;
    }
    if (const std::optional<double> length = duration(*path); start && length && *start >= *length) {
        std::fprintf(stderr, "--start %g is not before the end of %s (%g s)\n", *start, path->c_str(), *length);
        return usage();
    }
    auto samples = sottovox::AudioProcessor::readAudioSamples(*path, sottovox::ChannelMode::sumChannels(), start, end);
    if (!samples) {
        std::fprintf(stderr, "%s\n", samples.error().message().c_str());
        return 1;
    }
    std::printf("samples: %zu\nduration: %.6f s\n", samples->size(), samples->size() / sottovox::AudioProcessor::sampleRate);
    return 0;
}

int main(int argc, char** argv)
{
    if (mlrt::printedHelp(argc, argv, printUsage))
        return 0;
    return mlrt::runTool("sottovox-audio-probe", toolMain, argc, argv);
}
