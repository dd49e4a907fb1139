#pragma once

#include "EmbeddingStatistics.h"
#include "TimedEmbedding.h"

#include <vector>

namespace marlowave {

// Everything one extraction keeps between its windows; the pending embeddings carry every field of
// their final record but the PLDA vector.
struct EmbeddingRunState {
    std::vector<std::vector<float>> pendingEmbeddings;
    std::vector<TimedEmbedding> pendingRecords;
    std::vector<TimedEmbedding> results;
    int pldaBatchSize = 1;
    EmbeddingStatistics statistics;
};

}
