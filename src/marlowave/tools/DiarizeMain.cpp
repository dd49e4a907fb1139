// marlowave-diarize FILE [--models DIR]: prints who speaks when in an audio file, one
// "start<TAB>end<TAB>speaker" line per turn, times in seconds, every turn within the recording.
// marlowave-diarize --offline FILE [--models DIR] [--export OUT.json]: the whole recording at once through
// the offline diariser, printed the same way.
// With --speakers DB.json, the online form starts from the speakers saved there and saves the speaker
// database after the run; marlowave-diarize speakers DB.json OPERATION lists or changes such a database.
// In both, DIR is the folder holding the models (the default is Marlowave/Models/speaker-diarization-coreml
// in the data folder); a named folder is only read, while the default one gets what it lacks downloaded.
#include "audioio/AudioFileCheck.h"
#include "marlowave/AudioConverter.h"
#include "marlowave/DiarizerModelFolder.h"
#include "marlowave/ModelNames.h"
#include "marlowave/offline/OfflineDiarizeCommand.h"
#include "marlowave/online/DiarizerManager.h"
#include "marlowave/StreamingAudioSourceFactory.h"
#include "marlowave/TimedSpeakerSegment.h"
#include "marlowave/online/SpeakerDatabaseFile.h"
#include "marlowave/online/SpeakersCommand.h"

#include <mlrt/FileReplacement.h>
#include <mlrt/ToolMain.h>
#include <mlrt/ToolUsage.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

using namespace marlowave;

namespace {

struct Options {
    std::string file;
    std::optional<std::string> models;
    std::optional<std::string> speakers;
};

void printUsage(std::FILE* out)
{
    std::fprintf(out, "usage: marlowave-diarize FILE [--models DIR] [--speakers DB.json] | --offline FILE [--models DIR] [--export OUT.json]"
                         " | speakers DB.json list|merge|remove|prune|reassign|permanent|revoke|import|reset ...\n"
                         "Both diarising forms print one line per speaker turn: %s\n",
                 TimedSpeakerSegment::lineFormat);
}

int usage()
{
    return mlrt::usageError(printUsage);
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "marlowave-diarize: %s\n", message.c_str());
    return 1;
}

std::optional<Options> parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--models" && i + 1 < argc)
            options.models = argv[++i];
        else if (argument == "--speakers" && i + 1 < argc)
            options.speakers = argv[++i];
        else if (options.file.empty() && !argument.starts_with("--"))
            options.file = argument;
        else
            return std::nullopt;
    }
    if (options.file.empty())
        return std::nullopt;
    return options;
}

Result<DiarizerModels> loadModels(const std::optional<std::string>& folder)
{
    if (!folder)
        return DiarizerModels::downloadIfNeeded();
    using Names = ModelNames::Diarizer;
    if (Status missing = DiarizerModelFolder::check(*folder, {Names::segmentationFile, Names::embeddingFile}))
        return *missing;
    const std::filesystem::path root(*folder);
    return DiarizerModels::load((root / ModelNames::Diarizer::segmentationFile).string(),
                                (root / ModelNames::Diarizer::embeddingFile).string());
}

// A database file that does not exist yet starts empty and is written after the run.
Status loadKnownSpeakers(DiarizerManager& diarizer, const std::optional<std::string>& path)
{
    std::error_code ignored;
    if (!path || !std::filesystem::exists(*path, ignored))
        return std::nullopt;
    auto speakers = SpeakerDatabaseFile::load(*path);
    if (!speakers)
        return speakers.error();
    diarizer.initializeKnownSpeakers(speakers.value());
    return std::nullopt;
}

int runOnline(const Options& options)
{
    if (const auto problem = audioio::AudioFileCheck::problemWith(options.file))
        return fail(problem->message());
    if (options.speakers)
        if (mlrt::Status writable = mlrt::checkReplaceable(*options.speakers); !writable)
            return fail(writable.error().message);
    auto samples = AudioConverter().resampleAudioFile(options.file);
    if (!samples)
        return fail(samples.error().message);
    auto models = loadModels(options.models);
    if (!models)
        return fail(models.error().message);
    DiarizerManager diarizer;
    diarizer.initialize(models.value());
    // The run reads the database at its start and writes it at its end: a change made in between would be lost.
    std::shared_ptr<FileLock> held;
    if (options.speakers) {
        auto locked = SpeakerDatabaseFile::lock(*options.speakers, std::cerr);
        if (!locked)
            return fail(locked.error().message);
        held = locked.value();
    }
    if (Status loaded = loadKnownSpeakers(diarizer, options.speakers))
        return fail(loaded->message);
    auto result = diarizer.diarize(samples.value(), DiarizerManager::sampleRate);
    if (!result)
        return fail(result.error().message);
    for (const TimedSpeakerSegment& segment : result->segments)
        std::printf("%s\n", segment.line().c_str());
    if (options.speakers)
        if (Status saved = SpeakerDatabaseFile::save(*options.speakers, diarizer.speakerManager()))
            return fail(saved->message);
    return 0;
}

}

static int toolMain(int argc, char** argv)
{
    StreamingAudioSourceFactory::removeLeftovers();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments.front() == "speakers")
        return runSpeakersCommand({arguments.begin() + 1, arguments.end()}, std::cout, std::cerr);
    if (const auto offline = std::find(arguments.begin(), arguments.end(), "--offline"); offline != arguments.end()) {
        arguments.erase(offline);
        return runOfflineDiarize(arguments, std::cout, std::cerr);
    }
    const std::optional<Options> options = parse(argc, argv);
    if (!options)
        return usage();
    return runOnline(*options);
}

int main(int argc, char** argv)
{
    if (mlrt::printedHelp(argc, argv, printUsage))
        return 0;
    return mlrt::runTool("marlowave-diarize", toolMain, argc, argv);
}
