#pragma once

#include "ConvolutionRows.h"

#include <algorithm>

namespace mlrt {

namespace {

// Strides and tap offsets of one convolution, the same for every strip.
template <int64_t Size>
struct ConvolutionGeometry {
    int64_t kernelStride = 0;   // between output channels' kernels
    int64_t channelStride = 0;  // between input channels in a padded row
    int64_t offsets[Size] = {};  // of each column tap within a padded row

    explicit ConvolutionGeometry(const ConvolutionRows& c)
        : kernelStride(Size * Size * c.inChannels), channelStride(c.stride * c.planeLength())
    {
        for (int64_t kx = 0; kx < Size; ++kx)
            offsets[kx] = (kx % c.stride) * c.planeLength() + kx / c.stride;
    }
};

// Output columns x… (count of them, at most Vectors vectors) of one block of output channels and output
// row y, whose kernel rows read the padded input rows `lines` (null outside the input): the block's
// accumulators stay in registers over every input channel and kernel tap. Vec is one vector width: its
// type, lanes, output channels per block and the few instructions it needs; its max gives the zero
// where a sum is not a number, as the tail's test does.
template <typename Vec, int64_t Size, int64_t Vectors>
void convolveStrip(const ConvolutionRows& c, const ConvolutionGeometry<Size>& g, const float* const* lines, int64_t first,
                   int64_t y, int64_t x, int64_t count)
{
    constexpr int64_t lanes = Vec::lanes;
    constexpr int64_t block = Vec::block;
    typename Vec::type sums[block][Vectors];
#pragma GCC unroll 8
    for (int64_t o = 0; o < block; ++o)
#pragma GCC unroll 3
        for (int64_t j = 0; j < Vectors; ++j)
            sums[o][j] = Vec::set1(c.bias[first + o]);
    const float* weights = c.kernel + first * g.kernelStride;
#pragma GCC unroll 3
    for (int64_t ky = 0; ky < Size; ++ky) {
        if (!lines[ky])
            continue;
        const float* line = lines[ky] + x;
        const float* tap = weights + ky * Size;
        for (int64_t channel = 0; channel < c.inChannels; ++channel, line += g.channelStride, tap += Size * Size) {
#pragma GCC unroll 3
            for (int64_t kx = 0; kx < Size; ++kx) {
                const float* run = line + g.offsets[kx];
                typename Vec::type v[Vectors];
#pragma GCC unroll 3
                for (int64_t j = 0; j < Vectors; ++j)
                    v[j] = Vec::load(run + j * lanes);
#pragma GCC unroll 8
                for (int64_t o = 0; o < block; ++o) {
                    const typename Vec::type w = Vec::broadcast(tap + o * g.kernelStride + kx);
#pragma GCC unroll 3
                    for (int64_t j = 0; j < Vectors; ++j)
                        sums[o][j] = Vec::fma(w, v[j], sums[o][j]);
                }
            }
        }
    }
    for (int64_t o = 0; o < block; ++o) {
        const int64_t at = ((first + o) * c.outHeight + y) * c.outWidth + x;
        if (count == Vectors * lanes) {
            for (int64_t j = 0; j < Vectors; ++j) {
                typename Vec::type value = sums[o][j];
                if (c.residual)
                    value = Vec::add(value, Vec::load(c.residual + at + j * lanes));
                if (c.rectify)
                    value = Vec::max(value, Vec::set1(0.0f));
                Vec::store(c.out + at + j * lanes, value);
            }
            continue;
        }
        // The last strip of a row: only its first count columns are outputs.
        alignas(64) float values[Vectors * lanes];
        for (int64_t j = 0; j < Vectors; ++j)
            Vec::storeAligned(values + j * lanes, sums[o][j]);
        for (int64_t j = 0; j < count; ++j) {
            const float value = c.residual ? values[j] + c.residual[at + j] : values[j];
            c.out[at + j] = c.rectify && !(value > 0.0f) ? 0.0f : value;
        }
    }
}

// One task per output row and block of output channels: whole strips of three vectors, then a last
// strip of as few vectors as cover the row's end. Each thread takes one run of consecutive tasks, rows
// outermost, and pads the input rows it reads into its own buffer as it reaches them: they stay in its
// cache for every block and for the next row, and the padded copy never goes out to memory.
template <typename Vec, int64_t Size>
void convolveRows(const ConvolutionRows& c, int ith, int nth)
{
    constexpr int64_t lanes = Vec::lanes;
    constexpr int64_t strip = 3 * lanes;
    const int64_t blocks = c.outChannels / Vec::block;
    const int64_t tasks = blocks * c.outHeight;
    const int64_t begin = tasks * ith / nth;
    const int64_t end = tasks * (ith + 1) / nth;
    if (begin == end)
        return;
    const ConvolutionGeometry<Size> geometry(c);
    // Padded input row r sits in slot r % Size: the rows one output row reads are consecutive.
    const int64_t rowLength = c.paddedRowLength();
    float* const slots = ConvolutionRows::threadBuffer(Size * rowLength);
    int64_t held[Size];
    std::fill_n(held, Size, int64_t(-1));
    const float* lines[Size];
    for (int64_t task = begin; task < end; ++task) {
        const int64_t first = task % blocks * Vec::block;
        const int64_t y = task / blocks;
        bool padded = false;
        for (int64_t ky = 0; ky < Size; ++ky) {
            const int64_t row = c.stride * y + ky - Size / 2;
            lines[ky] = nullptr;
            if (row < 0 || row >= c.height)
                continue;
            float* slot = slots + row % Size * rowLength;
            if (held[row % Size] != row) {
                c.padRow(row, slot);
                held[row % Size] = row;
                padded = true;
            }
            lines[ky] = slot;
        }
        // The rows the next output row adds arrive while this row's products run.
        if (padded)
            for (int64_t row = c.stride * y + Size - Size / 2; row < std::min(c.height, c.stride * (y + 1) + Size - Size / 2); ++row)
                c.prefetchRow(row);
        int64_t x = 0;
        for (; x + strip <= c.outWidth; x += strip)
            convolveStrip<Vec, Size, 3>(c, geometry, lines, first, y, x, strip);
        const int64_t rest = c.outWidth - x;
        if (rest > 2 * lanes)
            convolveStrip<Vec, Size, 3>(c, geometry, lines, first, y, x, rest);
        else if (rest > lanes)
            convolveStrip<Vec, Size, 2>(c, geometry, lines, first, y, x, rest);
        else if (rest > 0)
            convolveStrip<Vec, Size, 1>(c, geometry, lines, first, y, x, rest);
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
