#pragma once

#include "TimedEmbedding.h"

#include <mlrt/MultiArray.h>

#include <vector>

namespace marlowave {

// One queued chunk: where its window starts and its speakers' weights per frame.
struct OfflineChunkBatchInfo {
    int chunkIndex = 0;
    double chunkOffsetSeconds = 0;
    double frameDuration = 0;
    std::vector<std::vector<float>> speakerWeights; // [frame][local speaker]
};

// Clocks in seconds and counters of one extraction, summed over its batches.
struct EmbeddingStatistics {
    double fbankTotal = 0;
    double maskPrepTotal = 0;
    double resampleTotal = 0;
    double embeddingTotal = 0;
    double pldaTotal = 0;
    int windowsGathered = 0;
    int fbankBatches = 0;
    int masksEvaluated = 0;
    int emptyMasks = 0;
    int fallbackMasks = 0;
    int masksGenerated = 0;
    double activeFrameTotal = 0;
    int pldaBatches = 0;
    int pldaEmbeddings = 0;
};

// Everything one extraction keeps between its batches; the pending embeddings carry every field of
// their final record but the PLDA vector.
struct EmbeddingRunState {
    std::vector<mlrt::MultiArray> pendingInputs;
    std::vector<OfflineChunkBatchInfo> pendingChunks;
    std::vector<std::vector<float>> pendingEmbeddings;
    std::vector<TimedEmbedding> pendingRecords;
    std::vector<TimedEmbedding> results;
    int pldaBatchSize = 1;
    float activityThreshold = 0.001f;
    EmbeddingStatistics statistics;
};

}
