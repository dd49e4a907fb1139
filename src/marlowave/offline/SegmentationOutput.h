#pragma once

#include <vector>

namespace marlowave {

// The segmentation of a whole recording. Consumers tolerate chunks missing from the arrays.
struct SegmentationOutput {
    std::vector<std::vector<std::vector<float>>> logProbs;       // [chunk][frame][class]
    std::vector<std::vector<std::vector<float>>> speakerWeights; // [chunk][frame][local speaker]
    int numChunks = 0;
    int numFrames = 0;
    int numSpeakers = 0;
    std::vector<double> chunkOffsets; // seconds, one per chunk
    double frameDuration = 0;         // seconds
};

}
