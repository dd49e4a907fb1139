#pragma once

#include <vector>

namespace marlowave {

// One window's share of the segmentation, handed on while the segmentation still runs.
struct SegmentationChunk {
    int chunkIndex = 0;
    double chunkOffsetSeconds = 0;
    double frameDuration = 0;
    std::vector<std::vector<float>> logProbs;       // [frame][class], may be empty
    std::vector<std::vector<float>> speakerWeights; // [frame][local speaker]
};

}
