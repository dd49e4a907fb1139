#pragma once

namespace marlowave {

// Seconds spent in each stage of one offline run. The two overlapping stages may together exceed
// the whole run, so post-processing is floored at 0.
struct OfflinePipelineTimings {
    double modelCompilationSeconds = 0;
    double audioLoadingSeconds = 0;
    double segmentationSeconds = 0;
    double embeddingExtractionSeconds = 0;
    double speakerClusteringSeconds = 0;
    double postProcessingSeconds = 0;
    double totalInferenceSeconds = 0;
    double totalProcessingSeconds = 0;
};

}
