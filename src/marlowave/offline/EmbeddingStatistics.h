#pragma once

namespace marlowave {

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

}
