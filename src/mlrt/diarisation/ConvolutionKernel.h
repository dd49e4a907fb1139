#pragma once

#include "ConvolutionRows.h"

namespace mlrt {

namespace {

// The convolution for one vector width (Vec: its type, lanes, output channels per block and the few
// instructions it needs; its max gives the zero where a sum is not a number, as the tail's test does). One task per block of output channels and output row: the block's
// accumulators for three vectors of columns stay in registers over every input channel and kernel tap.
template <typename Vec, int64_t Size>
void convolveRows(const ConvolutionRows& c, int ith, int nth)
{
    constexpr int64_t lanes = Vec::lanes;
    constexpr int64_t strip = 3 * lanes;
    constexpr int64_t block = Vec::block;
    constexpr int64_t padding = Size / 2;
    const int64_t kernelStride = Size * Size * c.inChannels;
    const int64_t rowStride = c.stride * c.planeLength;
    const int64_t channelStride = c.height * rowStride;
    int64_t offsets[Size];
    for (int64_t kx = 0; kx < Size; ++kx)
        offsets[kx] = (kx % c.stride) * c.planeLength + kx / c.stride;
    const int64_t tasks = c.outChannels / block * c.outHeight;
    for (int64_t task = ith; task < tasks; task += nth) {
        const int64_t first = task / c.outHeight * block;
        const int64_t y = task % c.outHeight;
        const float* weights = c.kernel + first * kernelStride;
        for (int64_t x = 0; x < c.outWidth; x += strip) {
            typename Vec::type sums[block][3];
#pragma GCC unroll 8
            for (int64_t o = 0; o < block; ++o)
                sums[o][0] = sums[o][1] = sums[o][2] = Vec::set1(c.bias[first + o]);
#pragma GCC unroll 3
            for (int64_t ky = 0; ky < Size; ++ky) {
                const int64_t row = c.stride * y + ky - padding;
                if (row < 0 || row >= c.height)
                    continue;
                const float* line = c.padded + row * rowStride + x;
                const float* tap = weights + ky * Size;
                for (int64_t channel = 0; channel < c.inChannels; ++channel, line += channelStride, tap += Size * Size) {
#pragma GCC unroll 3
                    for (int64_t kx = 0; kx < Size; ++kx) {
                        const float* run = line + offsets[kx];
                        const typename Vec::type v0 = Vec::load(run);
                        const typename Vec::type v1 = Vec::load(run + lanes);
                        const typename Vec::type v2 = Vec::load(run + 2 * lanes);
#pragma GCC unroll 8
                        for (int64_t o = 0; o < block; ++o) {
                            const typename Vec::type w = Vec::broadcast(tap + o * kernelStride + kx);
                            sums[o][0] = Vec::fma(w, v0, sums[o][0]);
                            sums[o][1] = Vec::fma(w, v1, sums[o][1]);
                            sums[o][2] = Vec::fma(w, v2, sums[o][2]);
                        }
                    }
                }
            }
            const int64_t count = c.outWidth - x < strip ? c.outWidth - x : strip;
            for (int64_t o = 0; o < block; ++o) {
                const int64_t at = ((first + o) * c.outHeight + y) * c.outWidth + x;
                if (count == strip) {
                    for (int64_t j = 0; j < 3; ++j) {
                        typename Vec::type value = sums[o][j];
                        if (c.residual)
                            value = Vec::add(value, Vec::load(c.residual + at + j * lanes));
                        if (c.rectify)
                            value = Vec::max(value, Vec::set1(0.0f));
                        Vec::storeUnaligned(c.out + at + j * lanes, value);
                    }
                    continue;
                }
                // The last strip of a row: only its first count columns are outputs.
                alignas(64) float values[strip];
                for (int64_t j = 0; j < 3; ++j)
                    Vec::store(values + j * lanes, sums[o][j]);
                for (int64_t j = 0; j < count; ++j) {
                    const float value = c.residual ? values[j] + c.residual[at + j] : values[j];
                    c.out[at + j] = c.rectify && !(value > 0.0f) ? 0.0f : value;
                }
            }
        }
    }
}

template <typename Vec>
void convolve(const ConvolutionRows& rows, int ith, int nth)
{
    if (rows.size == 1)
        convolveRows<Vec, 1>(rows, ith, nth);
    else
        convolveRows<Vec, 3>(rows, ith, nth);
}

}

}
