#pragma once

#include "LaneOrderProduct.h"

#include "mlrt/Weights.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mlrt {

// The Silero VAD's shapes and the weights our own products read, half-precision ones widened once: the
// convolutions', over columns of three taps of every channel (tap fastest), the LSTM's and the final
// layer's. ggml's product reads the STFT's basis from the file's tensor.
struct SileroVadLayers {
    static constexpr int64_t fftBins = 129;
    static constexpr int64_t frameSamples = 256;
    static constexpr int64_t frameHop = 128;
    static constexpr int64_t taps = 3;
    static constexpr int64_t hidden = 128;

    struct Convolution {
        int64_t inputs;
        int64_t outputs;
        int64_t stride;
    };
    static constexpr std::array<Convolution, 4> convolutions{{{fftBins, 128, 1}, {128, 64, 2}, {64, 64, 2}, {64, 128, 1}}};

    // Names in whisper.cpp's file.
    static inline const std::string stftBasis = "_model.stft.forward_basis_buffer";
    static std::string encoderName(size_t layer, const char* part);

    std::array<LaneOrderProduct, 4> encoder;
    LaneOrderProduct input;
    const float* inputBias = nullptr;
    LaneOrderProduct recurrent;
    const float* recurrentBias = nullptr;
    LaneOrderProduct decoder;
    float decoderBias = 0;

    // The biases point into the weights, which must outlive the layers.
    static SileroVadLayers pack(const Weights& weights);
};

}
