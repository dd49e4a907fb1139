#pragma once

#include <cstdint>

namespace mlrt {

// One stride-1 convolution over sequences whose frames hold whole channels, as the direct kernels take
// it: the kernel packed into panels of 16 output channels ([panels][width][in][16], the last panel
// padded with zeros), so one panel's weights for one input channel are a single run of 16 floats, and
// the bias after them ([panels][16], zeros where there is none).
struct KokoroConvolutionTask {
    static constexpr int64_t panel = 16;

    const float* input = nullptr;  // padded frames of in channels, inputStride floats apart
    int64_t inputStride = 0;
    int64_t in = 0;
    const float* packed = nullptr;
    int64_t width = 0;
    int64_t dilation = 1;
    const float* bias = nullptr;
    const float* residual = nullptr;  // [length][out] added to the result, residualStride floats apart, or none
    int64_t residualStride = 0;
    float* out = nullptr;  // [length][out], contiguous
    int64_t outChannels = 0;
    int64_t length = 0;

    // Task ith of nth (threads take runs of frames) with 8-lane vectors, and with 16-lane ones where
    // the processor has them.
    int64_t panels() const { return (outChannels + panel - 1) / panel; }
    // Floats of the packed kernel and bias for width, in and out channels.
    static int64_t packedSize(int64_t width, int64_t in, int64_t out) { return (out + panel - 1) / panel * panel * (width * in + 1); }

    static void runAvx2(const KokoroConvolutionTask& task, int ith, int nth);
    static void runAvx512(const KokoroConvolutionTask& task, int ith, int nth);
};

}
