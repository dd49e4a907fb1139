#pragma once

#include "EmbeddingStatistics.h"
#include "OfflineChunkBatchInfo.h"
#include "TimedEmbedding.h"

#include <mlrt/MultiArray.h>

#include <vector>

namespace marlowave {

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
