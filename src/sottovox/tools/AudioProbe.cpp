// sottovox-audio-probe FILE [--start S --end E]: loads a file as the recogniser hears it (16 kHz mono)
// and prints the sample count and duration.
#include "sottovox/AudioProcessor.h"

#include <mlrt/NumberArgument.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: sottovox-audio-probe FILE [--start SECONDS] [--end SECONDS]\n");
    return 2;
}

// Any time past the end reads as the end, so only the start of the file bounds them.
mlrt::NumberArgument timeArgument(const std::string& option)
{
    return {option, "a time in seconds", 0, std::numeric_limits<double>::infinity()};
}

} // namespace

int main(int argc, char** argv)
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
    auto samples = sottovox::AudioProcessor::readAudioSamples(*path, sottovox::ChannelMode::sumChannels(), start, end);
    if (!samples) {
        std::fprintf(stderr, "%s\n", samples.error().message().c_str());
        return 1;
    }
    std::printf("samples: %zu\nduration: %.6f s\n", samples->size(), samples->size() / sottovox::AudioProcessor::sampleRate);
    return 0;
}
