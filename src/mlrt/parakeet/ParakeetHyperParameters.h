#pragma once

#include "mlrt/GgufFile.h"
#include "mlrt/Result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mlrt {

// The fifteen settings a Parakeet TDT ggml file starts with, in file order. The same values travel in
// the metadata of every converted Parakeet folder under "parakeet.<file name>".
struct ParakeetHyperParameters {
    int32_t vocabularySize = 8192;      // n_vocab; the blank token is this id, one past the vocabulary
    int32_t audioContext = 5000;        // n_audio_ctx; recorded, not used
    int32_t audioState = 1024;          // n_audio_state: width of an encoder frame
    int32_t audioHeads = 8;             // n_audio_head
    int32_t audioLayers = 24;           // n_audio_layer
    int32_t melCount = 128;             // n_mels
    int32_t fileType = 1;               // ftype as the file states it; each tensor states its own type again
    int32_t fftSize = 512;              // n_fft
    int32_t subsamplingFactor = 8;      // subsampling_factor
    int32_t subsamplingChannels = 256;  // n_subsampling_channels
    int32_t convKernel = 9;             // n_conv_kernel: depthwise convolution width
    int32_t predictionDim = 640;        // n_pred_dim: LSTM units, also the joint's hidden width
    int32_t predictionLayers = 2;       // n_pred_layers
    int32_t durationCount = 5;          // n_tdt_durations
    int32_t maxSymbols = 10;            // n_max_tokens: most tokens per frame in greedy decoding

    static constexpr int settingCount = 15;

    int64_t headDim() const { return audioState / audioHeads; }
    int64_t fftBins() const { return fftSize / 2 + 1; }
    // The joint's outputs: every token, the blank, then the durations.
    int64_t jointOutputs() const { return int64_t(vocabularySize) + 1 + durationCount; }

    // The settings in file order with their names in the file format ("n_vocab", ...).
    std::vector<std::pair<std::string, int32_t>> values() const;
    static ParakeetHyperParameters fromValues(const int32_t (&values)[settingCount]);
    // Why these settings cannot describe a model our graphs run, or nothing when they can.
    std::optional<std::string> problem() const;

    // Metadata keys of a converted folder: "parakeet.n_vocab" and so on.
    std::vector<std::pair<std::string, int64_t>> keys() const;
    static Result<ParakeetHyperParameters> read(const GgufFile& file);
};

}
