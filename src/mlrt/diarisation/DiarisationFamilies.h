#pragma once

#include "mlrt/ModelDescription.h"
#include "mlrt/TensorSpec.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mlrt {

// The diarisers' model families: their names, the features each takes and gives, and the tensors
// their files hold. Shapes are those of 10 s windows at 16 kHz.
namespace DiarisationFamilies {

inline const std::string segmentation = "diarisation.segmentation";
inline const std::string fbank = "diarisation.fbank";
inline const std::string embeddingFromFbank = "diarisation.embedding.fbank";
inline const std::string embeddingFromWaveform = "diarisation.embedding.waveform";
inline const std::string pldaRho = "diarisation.plda_rho";

constexpr int64_t windowSamples = 160000;
constexpr int64_t segmentationFrames = 589;
constexpr int64_t powersetClasses = 7;
constexpr int64_t fbankFrames = 998;
constexpr int64_t melBins = 80;
constexpr int64_t embeddingSize = 256;
constexpr int64_t rhoSize = 128;
// The most windows or embeddings one prediction of a family with a variable batch takes.
constexpr int64_t maxBatch = 32;
constexpr int64_t waveformRows = 3;

// The network's fixed layout: SincNet's filters, the LSTM and linear stack, the ResNet's stages.
constexpr int64_t sincFilters = 80;
constexpr int64_t sincWidth = 251;
constexpr int64_t sincStride = 10;
constexpr int64_t convChannels = 60;
constexpr int64_t convWidth = 5;
constexpr int64_t lstmHidden = 128;
constexpr int64_t lstmLayers = 4;
constexpr int64_t linearLayers = 2;
constexpr int64_t linearSize = 128;
constexpr int64_t resnetChannels = 32;
inline const std::vector<int> resnetBlocks{3, 4, 6, 3};
constexpr int64_t statisticsSize = 2 * (melBins / 8) * resnetChannels * 8;

bool knows(const std::string& family);
// variableBatch: the segmentation or PLDA family takes 1 to maxBatch items per prediction.
ModelDescription description(const std::string& family, bool variableBatch);
std::vector<TensorSpec> tensors(const std::string& family);
// "layer2.0" and so on: every residual block's name and its stride, in order.
struct ResidualBlock {
    std::string name;
    int64_t in = 0;
    int64_t out = 0;
    int stride = 1;
    bool shortcut = false;
};
std::vector<ResidualBlock> residualBlocks();

}

}
