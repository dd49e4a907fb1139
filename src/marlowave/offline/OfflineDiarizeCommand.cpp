#include "OfflineDiarizeCommand.h"

#include "EmbeddingExport.h"
#include "OfflineDiarizerManager.h"
#include "marlowave/FormattedNumber.h"

#include <optional>

namespace marlowave {

namespace {

struct Arguments {
    std::string file;
    std::string models;
    std::optional<std::string> exportPath;
};

constexpr const char* usage = "Usage: marlowave-diarize --offline FILE --models DIR [--export OUT.json]";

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
            (word == "--models" ? parsed.models : parsed.exportPath.emplace()) = words[++i];
        } else if (word.rfind("--", 0) == 0 || !parsed.file.empty()) {
            problem = "Unexpected argument: " + word;
            return std::nullopt;
        } else {
            parsed.file = word;
        }
    }
    if (parsed.file.empty() || parsed.models.empty()) {
        problem = parsed.file.empty() ? "No audio file given" : "No models folder given";
        return std::nullopt;
    }
    return parsed;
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
    if (parsed->exportPath)
        removeExportLeftovers(*parsed->exportPath);
    OfflineDiarizerConfig config;
    config.exportSettings.embeddingsPath = parsed->exportPath;
    OfflineDiarizerManager manager(config);
    if (OfflineStatus failed = manager.prepareModels(parsed->models)) {
        err << "Error: " << failed->description() << "\n";
        return 1;
    }
    auto result = manager.processFile(parsed->file);
    if (!result) {
        err << "Error: " << result.failure().description() << "\n";
        return 1;
    }
    for (const TimedSpeakerSegment& segment : result->segments)
        out << segment.speakerId << " " << formattedNumber("%.3f", segment.startTimeSeconds) << " "
            << formattedNumber("%.3f", segment.endTimeSeconds) << "\n";
    return 0;
}

}
