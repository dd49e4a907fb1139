#pragma once

#include "ScriptedModel.h"

#include "marlowave/offline/OfflineDiarizerConfig.h"
#include "marlowave/offline/OfflineDiarizerModels.h"

#include <atomic>
#include <chrono>
#include <memory>

// Four tiny deterministic stand-ins for the offline models, on 1 kHz windows of 1000 samples and
// 5 frames of 200 samples. A frame's voice is told by its zero crossings: quiet frames are silence,
// few crossings the first voice (local speaker 0), many the second (local speaker 1). The filter
// bank gives each frame's voice as two features; an embedding is the weighted mean of those features, spread
// over all 256 values in two orthogonal patterns;
// the PLDA projection scales the first 128 values up to the spread VBx expects.
struct ScriptedDiarizer {
    static constexpr int sampleRate = 1000;
    static constexpr int64_t window = 1000;
    static constexpr int64_t frames = 5;

    // Each model fails from its n-th prediction on (warm-ups count); −1 never.
    int segmentationFailsAt = -1;
    int embeddingFailsAt = -1;
    // The embedding model's threads, and how long every third of its predictions takes, so that windows
    // embedded side by side finish out of order.
    int embeddingThreads = 1;
    std::chrono::milliseconds embeddingPause{0};
    // The most embedding predictions seen running at once.
    std::shared_ptr<std::atomic<int>> mostEmbeddingsAtOnce = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> pldaRows = std::make_shared<std::atomic<int>>(0);

    marlowave::OfflineDiarizerModels models() const;
    // The configuration those windows and frames need.
    static marlowave::OfflineDiarizerConfig config();
};
