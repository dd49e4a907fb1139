#pragma once

#include <cstdint>

namespace mlrt {

// One 2-D convolution as the diarisation layers hand it to a kernel: the input [width, height, in
// channels]; the kernel [size, size, in, out] with "same" padding (size / 2) and stride 1 or 2; the
// output [out width, out height, out channels], plus residual (same shape) when given and clamped at
// zero when rectify. Output channels are a multiple of 8.
struct ConvolutionRows {
    const float* input = nullptr;
    int64_t width = 0;
    int64_t height = 0;
    int64_t inChannels = 0;
    int64_t stride = 1;
    const float* kernel = nullptr;
    const float* bias = nullptr;
    int64_t size = 3;
    float* out = nullptr;
    int64_t outWidth = 0;
    int64_t outHeight = 0;
    int64_t outChannels = 0;
    const float* residual = nullptr;
    bool rectify = false;

    // Output columns each step of a kernel covers, the most of any instruction set: padded rows hold
    // whole steps.
    static constexpr int64_t widestStrip = 48;

    // Entries of one input channel's row once padded: for stride 2 split into even and odd columns, so
    // every kernel tap reads one unit-stride run ([plane length, stride]).
    int64_t planeLength() const { return (outWidth + widestStrip - 1) / widestStrip * widestStrip + size / stride; }
    int64_t paddedRowLength() const { return planeLength() * stride * inChannels; }
    // Input row `row` of every channel, padded as above, into `padded` ([plane length, stride, in channels]).
    void padRow(int64_t row, float* padded) const;
    // Asks for input row `row` of every channel to be brought into the cache ahead of its padding.
    void prefetchRow(int64_t row) const;
    // A buffer of at least `count` floats that belongs to the calling thread.
    static float* threadBuffer(int64_t count);

    // Task ith of nth (threads) with 8-lane vectors, and with 16-lane ones where the processor has them.
    // Both add the same products in the same order, so their results are identical.
    static void convolveAvx2(const ConvolutionRows& rows, int ith, int nth);
    static void convolveAvx512(const ConvolutionRows& rows, int ith, int nth);
    static bool hasAvx512();
};

}
