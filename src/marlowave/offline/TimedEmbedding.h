#pragma once

#include <vector>

namespace marlowave {

// One speaker embedding of one local speaker of one chunk, with its place in the recording.
struct TimedEmbedding {
    int chunkIndex = 0;
    int speakerIndex = 0;
    int startFrame = 0;
    int endFrame = 0; // inclusive
    std::vector<float> frameWeights;
    double startTime = 0;
    double endTime = 0;
    std::vector<float> embedding256;
    std::vector<double> rho128;
};

}
