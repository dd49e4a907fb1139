#pragma once

#include "EmbeddingStatistics.h"
#include "TimedEmbedding.h"

#include <vector>

namespace marlowave {

// The embeddings of one window's speakers, still without their PLDA projections, and what making them took.
struct ChunkEmbeddings {
    std::vector<TimedEmbedding> records;
    EmbeddingStatistics statistics;
};

}
