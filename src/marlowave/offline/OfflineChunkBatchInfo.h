#pragma once

#include <vector>

namespace marlowave {

// One queued chunk: where its window starts and its speakers' weights per frame.
struct OfflineChunkBatchInfo {
    int chunkIndex = 0;
    double chunkOffsetSeconds = 0;
    double frameDuration = 0;
    std::vector<std::vector<float>> speakerWeights; // [frame][local speaker]
};

}
