#pragma once

#include <cstdint>

namespace marlowave {

// The online diariser's settings; the diariser keeps its own copy.
struct DiarizerConfig {
    float clusteringThreshold = 0.7f;       // the speaker database's thresholds are 1.2x and 0.8x this
    float minSpeechDuration = 1.0f;         // seconds, to create a speaker and to emit a segment
    float minEmbeddingUpdateDuration = 2.0f; // seconds, kept for the speaker database's callers
    float minSilenceGap = 0.5f;             // seconds, carried only
    std::int64_t numClusters = -1;          // carried only
    float minActiveFramesCount = 10.0f;     // activity a local speaker needs to be embedded and assigned
    bool debugMode = false;                 // adds timings and the speaker database to the result
    float chunkDuration = 10.0f;            // seconds, rounded to whole seconds before use
    float chunkOverlap = 0.0f;              // seconds, rounded to whole seconds before use

    static DiarizerConfig defaultConfig();
};

}
