/*
 * Runs the offline diariser as a command: arguments are parsed, files checked, models made ready,
 * the recording processed and its speaker turns printed. The order puts cheap refusals first, so a
 * bad argument, an unreadable recording or an export path that can't be replaced ends the run
 * before models are loaded. Turns go to one stream and problems to the other, and the first
 * failing step decides the exit status. The export itself is done by the manager, which gets its
 * path through the configuration.
 */
#include "OfflineDiarizeCommand.h"

#include "EmbeddingExport.h"
#include "OfflineDiarizerManager.h"
#include "audioio/AudioFileCheck.h"
#include "marlowave/DiarizerModelFolder.h"
#include "marlowave/ModelNames.h"

#include <mlrt/FileReplacement.h>

#include <optional>

namespace marlowave {

namespace {

struct Arguments {
    std::string file;
    std::optional<std::string> models;
    std::optional<std::string> exportPath;
};

const std::string usage = std::string("Usage: marlowave-diarize --offline FILE [--models DIR] [--export OUT.json]\n"
                                      "Prints one line per speaker turn: ") + TimedSpeakerSegment::lineFormat;

// Expects the words without the --offline of the usage text, since an unknown word starting with
// -- is refused. A repeated option replaces its earlier value, while a second file name is an
// error.
std::optional<Arguments> parse(const std::vector<std::string>& words, std::string& problem)
{
    Arguments parsed;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--models" || word == "--export") {
            if (i + 1 >= words.size()) {
                problem = word + " needs a value";
                return std::nullopt;
            }
            (word == "--models" ? parsed.models : parsed.exportPath).emplace(words[++i]);
        } else if (word.rfind("--", 0) == 0 || !parsed.file.empty()) {
            problem = "Unexpected argument: " + word;
            return std::nullopt;
        } else {
            parsed.file = word;
        }
    }
    if (parsed.file.empty()) {
        problem = "No audio file given";
        return std::nullopt;
    }
    return parsed;
}

// A named folder is only read; without one, the default folder is used and filled when models are missing.
OfflineStatus prepare(OfflineDiarizerManager& manager, const std::optional<std::string>& folder)
{
    if (!folder)
        return manager.prepareModels(std::nullopt);
    using Names = ModelNames::OfflineDiarizer;
    // The status types here read in opposite ways: this one holds a value when something is wrong,
    // whereas the mlrt status further down is true on success.
    if (Status missing = DiarizerModelFolder::check(*folder, {Names::segmentationPath, Names::fbankPath, Names::embeddingPath,
                                                              Names::pldaRhoPath, OfflineDiarizerModels::pldaParametersFile}))
        return OfflineFailure(*missing);
    auto models = OfflineDiarizerModels::loadLocal(*folder);
    if (!models)
        return models.failure();
    // The models are moved into the manager, so its processing finds them and doesn't prepare the
    // default folder.
    manager.initialize(std::move(models.value()));
    return std::nullopt;
}

}

int runOfflineDiarize(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    std::string problem;
    const std::optional<Arguments> parsed = parse(arguments, problem);
    if (!parsed) {
        err << problem << "\n" << usage << "\n";
        return 2;
    }
    if (const auto unreadable = audioio::AudioFileCheck::problemWith(parsed->file)) {
        err << "Error: " << unreadable->message() << "\n";
        return 1;
    }
    if (parsed->exportPath) {
        // Refused now rather than after the whole recording has been diarised.
        if (mlrt::Status writable = mlrt::checkReplaceable(*parsed->exportPath); !writable) {
            err << "Error: " << writable.error().message << "\n";
            return 1;
        }
        removeExportLeftovers(*parsed->exportPath);
    }
    OfflineDiarizerConfig config;
    config.exportSettings.embeddingsPath = parsed->exportPath;
    OfflineDiarizerManager manager(config);
    if (OfflineStatus failed = prepare(manager, parsed->models)) {
        err << "Error: " << failed->description() << "\n";
        return 1;
    }
    // A failed export fails the whole call, so no turns are printed in that case.
    auto result = manager.processFile(parsed->file);
    if (!result) {
        err << "Error: " << result.failure().description() << "\n";
        return 1;
    }
    for (const TimedSpeakerSegment& segment : result->segments)
        out << segment.line() << "\n";
    return 0;
}

}
