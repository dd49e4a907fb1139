// sottovox-audio-probe FILE [--start S --end E]: loads a file as the recogniser hears it (16 kHz mono)
// and prints the sample count and duration.
#include "sottovox/AudioProcessor.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: sottovox-audio-probe FILE [--start SECONDS] [--end SECONDS]\n");
    return 2;
}

std::optional<double> seconds(const char* text)
{
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value >= 0))
        return std::nullopt;
    return value;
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
            auto value = seconds(argv[++i]);
            if (!value)
                return usage();
            (argument == "--start" ? start : end) = value;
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
