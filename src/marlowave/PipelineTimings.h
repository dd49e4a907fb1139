#pragma once

#include "marlowave/Result.h"

#include <map>
#include <string>

namespace marlowave {

// Seconds spent in each stage of one diarisation run, with the two totals derived from them.
struct PipelineTimings {
    double modelCompilationSeconds = 0;
    double audioLoadingSeconds = 0;
    double segmentationSeconds = 0;
    double embeddingExtractionSeconds = 0;
    double speakerClusteringSeconds = 0;
    double postProcessingSeconds = 0;
    double totalInferenceSeconds = 0;
    double totalProcessingSeconds = 0;

    static PipelineTimings fromStages(double modelCompilation, double audioLoading, double segmentation,
                                      double embeddingExtraction, double speakerClustering, double postProcessing);

    // Each stage's share of the total in percent, by stage label; empty when the total is not positive.
    std::map<std::string, double> stagePercentages() const;
    // The first stage label holding the largest value.
    std::string slowestStage() const;

    // A JSON object keyed by the field names; decoding needs all eight as numbers and ignores other keys.
    std::string toJson() const;
    static Result<PipelineTimings> fromJson(const std::string& json);
};

}
