#pragma once

#include "OfflineDiarizationError.h"

#include <cstdint>
#include <optional>
#include <string>

namespace marlowave {

// Every tunable of the offline diariser. A value: each run copies it into the parts it builds.
struct OfflineDiarizerConfig {
    struct Segmentation {
        double windowDurationSeconds = 10.0;
        int sampleRate = 16000;
        double minDurationOn = 0.0;
        double minDurationOff = 0.0;
        double stepRatio = 0.2;
        float speechOnsetThreshold = 0.5f;
        float speechOffsetThreshold = 0.5f;

        // Samples in one window, truncated; 0 when the product is not a usable count.
        std::int64_t windowSamples() const;
        // Hop between window starts in samples, at least 1.
        std::int64_t stepSamples() const;
    };
    struct Embedding {
        int batchSize = 32;
        bool excludeOverlap = true;
        double minSegmentDurationSeconds = 1.0;
    };
    struct Clustering {
        double threshold = 0.6;
        double warmStartFa = 0.07;
        double warmStartFb = 0.8;
    };
    struct VBx {
        int maxIterations = 20;
        double convergenceTolerance = 1e-4;
    };
    struct PostProcessing {
        double minGapDurationSeconds = 0.1;
    };
    struct Export {
        std::optional<std::string> embeddingsPath;
    };

    Segmentation segmentation;
    Embedding embedding;
    Clustering clustering;
    VBx vbx;
    PostProcessing postProcessing;
    Export exportSettings;
    // Threads of one segmentation or embedding prediction: each model's threads run as many predictions side
    // by side as they hold. One prediction on many threads waits at a barrier after every layer.
    int threadsPerPrediction = 1;

    // The first rule that fails, in a fixed order, or nothing when the configuration is usable.
    std::optional<OfflineDiarizationError> validate() const;
};

}
