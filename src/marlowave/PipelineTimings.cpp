/*
 * Derives totals, shares and JSON from the stage times of one run. Two tables pair a text with a
 * pointer to a member, so the functions loop over fields instead of naming each one. fromStages
 * fills in the totals that stagePercentages divides by; setting a stage field afterwards does not
 * update them.
 */
#include "PipelineTimings.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace marlowave {

namespace {

using Field = double PipelineTimings::*;

// Leaves out the two totals, which would otherwise win slowestStage and appear as shares of
// themselves. The order here also settles ties.
const std::array<std::pair<const char*, Field>, 6> stages{{
    {"Model Compilation", &PipelineTimings::modelCompilationSeconds},
    {"Audio Loading", &PipelineTimings::audioLoadingSeconds},
    {"Segmentation", &PipelineTimings::segmentationSeconds},
    {"Embedding Extraction", &PipelineTimings::embeddingExtractionSeconds},
    {"Speaker Clustering", &PipelineTimings::speakerClusteringSeconds},
    {"Post Processing", &PipelineTimings::postProcessingSeconds},
}};

// Used for both writing and reading, so the two directions agree on the names; renaming a key
// makes JSON stored earlier fail to decode.
const std::array<std::pair<const char*, Field>, 8> keys{{
    {"modelCompilationSeconds", &PipelineTimings::modelCompilationSeconds},
    {"audioLoadingSeconds", &PipelineTimings::audioLoadingSeconds},
    {"segmentationSeconds", &PipelineTimings::segmentationSeconds},
    {"embeddingExtractionSeconds", &PipelineTimings::embeddingExtractionSeconds},
    {"speakerClusteringSeconds", &PipelineTimings::speakerClusteringSeconds},
    {"postProcessingSeconds", &PipelineTimings::postProcessingSeconds},
    {"totalInferenceSeconds", &PipelineTimings::totalInferenceSeconds},
    {"totalProcessingSeconds", &PipelineTimings::totalProcessingSeconds},
}};

}

// Stages of 1, 2, 3, 4, 5 and 6 seconds give an inference total of 3 + 4 + 5 = 12 and a processing
// total of 21.
PipelineTimings PipelineTimings::fromStages(double modelCompilation, double audioLoading, double segmentation,
                                            double embeddingExtraction, double speakerClustering, double postProcessing)
{
    PipelineTimings timings{modelCompilation, audioLoading, segmentation, embeddingExtraction, speakerClustering,
                            postProcessing};
    timings.totalInferenceSeconds = segmentation + embeddingExtraction + speakerClustering;
    timings.totalProcessingSeconds =
        modelCompilation + audioLoading + segmentation + embeddingExtraction + speakerClustering + postProcessing;
    return timings;
}

std::map<std::string, double> PipelineTimings::stagePercentages() const
{
    std::map<std::string, double> shares;
    // Avoids dividing by zero, and the negated form catches a NaN total as well. With a total of
    // 12, a stage of 3 seconds gets 25 percent.
    if (!(totalProcessingSeconds > 0))
        return shares;
    for (const auto& [label, field] : stages)
        shares[label] = this->*field / totalProcessingSeconds * 100.0;
    return shares;
}

std::string PipelineTimings::slowestStage() const
{
    auto slowest = stages.front();
    for (const auto& stage : stages)
        if (this->*stage.second > this->*slowest.second)
            slowest = stage;
    return slowest.first;
}

std::string PipelineTimings::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, field] : keys)
        object[key] = this->*field;
    return object.dump();
}

Result<PipelineTimings> PipelineTimings::fromJson(const std::string& json)
{
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // either, so both cases end in the same error.
    const nlohmann::json object = nlohmann::json::parse(json, nullptr, false);
    if (!object.is_object())
        return Error{Error::Kind::decoding, "The pipeline timings are not a JSON object."};
    PipelineTimings timings;
    for (const auto& [key, field] : keys) {
        const auto found = object.find(key);
        if (found == object.end())
            return Error{Error::Kind::decoding, std::string("The pipeline timings lack \"") + key + "\"."};
        // Whole numbers pass this test too and are converted to double, so 3 is as good as 3.0.
        if (!found->is_number())
            return Error{Error::Kind::decoding, std::string("The pipeline timings' \"") + key + "\" is not a number."};
        timings.*field = found->get<double>();
    }
    // The totals are the stored ones and are not recomputed from the stages.
    return timings;
}

}
