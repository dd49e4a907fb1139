// marlowave-vad FILE [--base DIR]: prints the speech segments of an audio file, one "start<TAB>end" line
// each in seconds. The model is looked for in DIR/Models (downloaded there when missing).
// marlowave-vad --stream FILE [--base DIR]: feeds the file in 256 ms chunks and prints each speech start
// and end as it is found.
#include "audioio/AudioFileCheck.h"
#include "marlowave/AudioConverter.h"
#include "marlowave/StreamingAudioSourceFactory.h"
#include "marlowave/VadManager.h"
#include "marlowave/VadStreamCommand.h"

#include <mlrt/ToolMain.h>
#include <mlrt/ToolUsage.h>

#include <iostream>

#include <cstdio>
#include <optional>
#include <string>

using namespace marlowave;

namespace {

void printUsage(std::FILE* out)
{
    std::fprintf(out, "usage: marlowave-vad [--stream] FILE [--base DIR]\n");
}

int usage()
{
    return mlrt::usageError(printUsage);
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "marlowave-vad: %s\n", message.c_str());
    return 1;
}

}

static int toolMain(int argc, char** argv)
{
    StreamingAudioSourceFactory::removeLeftovers();
    std::optional<std::string> file;
    std::string base = VadManager::defaultBaseDirectory();
    bool streaming = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--stream")
            streaming = true;
        else if (argument == "--base" && i + 1 < argc)
            base = argv[++i];
        else if (!file && !argument.starts_with("--"))
            file = argument;
        else
            return usage();
    }
    if (!file)
        return usage();
    if (const auto problem = audioio::AudioFileCheck::problemWith(*file))
        return fail(problem->message());
    auto samples = AudioConverter().resampleAudioFile(*file);
    if (!samples)
        return fail(samples.error().message);
    auto manager = VadManager::create(VadConfig::defaultConfig(), base);
    if (!manager)
        return fail(manager.error().message);
    if (streaming) {
        const Status failed = printStreamEvents(*manager.value(), samples.value(), std::cout);
        return failed ? fail(failed->message) : 0;
    }
    auto segments = manager.value()->segmentSpeech(samples.value(), VadSegmentationConfig::defaultConfig());
    if (!segments)
        return fail(segments.error().message);
    for (const VadSegment& segment : segments.value())
        std::printf("%.3f\t%.3f\n", segment.startTime, segment.endTime);
    return 0;
}

int main(int argc, char** argv)
{
    if (mlrt::printedHelp(argc, argv, printUsage))
        return 0;
    return mlrt::runTool("marlowave-vad", toolMain, argc, argv);
}
