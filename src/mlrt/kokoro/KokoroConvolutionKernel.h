/*
 * Computes a stride-1 convolution in tiles, with the vector type and tile size as template
 * parameters. convolve splits the output frames among threads and walks them in cache-sized
 * blocks; within a block it goes from panel to panel and calls the convolveTile made for the exact
 * number of frames. A tile writes its sums once, through storePart when they reach into the
 * padding of the last panel. The unnamed namespace gives each including source file its own
 * copies, so code built for different instruction sets is not merged.
 */
#pragma once

#include "KokoroConvolutionTask.h"

#include <algorithm>
#include <array>
#include <utility>

namespace mlrt {

namespace {

constexpr int64_t panel = KokoroConvolutionTask::panel;
// Frames a thread takes at once: sized so their input stays in its level-2 cache while every panel of
// weights passes over them.
constexpr int64_t blockBytes = 256 * 1024;

// The channels of a padded last panel that exist, from the sums of steps frames.
template <typename Vec, int64_t Vectors, typename Sums>
void storePart(const KokoroConvolutionTask& c, const Sums& sums, int64_t steps, int64_t firstOut, int64_t t0)
{
    // With 20 output channels and a tile of 32 lanes from channel 0, count is 20: the 12 padding
    // lanes are dropped, because storing them would run into the next frame of out.
    const int64_t count = c.outChannels - firstOut;
    float values[Vectors * Vec::lanes];
    for (int64_t s = 0; s < steps; ++s) {
        for (int64_t v = 0; v < Vectors; ++v)
            Vec::storeu(values + v * Vec::lanes, sums[s][v]);
        float* out = c.out + (t0 + s) * c.outChannels + firstOut;
        const float* residual = c.residual ? c.residual + (t0 + s) * c.residualStride + firstOut : nullptr;
        for (int64_t o = 0; o < count; ++o)
            out[o] = residual ? values[o] + residual[o] : values[o];
    }
}

// Frames t0 … t0 + Steps - 1 of Panels consecutive panels from firstPanel: the accumulators stay in
// registers over every tap and input channel.
template <typename Vec, int64_t Panels, int64_t Steps>
void convolveTile(const KokoroConvolutionTask& c, int64_t firstPanel, int64_t t0)
{
    constexpr int64_t lanes = Vec::lanes;
    constexpr int64_t perPanel = panel / lanes;
    constexpr int64_t vectors = Panels * perPanel;
    const int64_t panelStride = c.width * c.in * panel;
    const int64_t firstOut = firstPanel * panel;
    typename Vec::type sums[Steps][vectors];
#pragma GCC unroll 8
    for (int64_t v = 0; v < vectors; ++v) {
        // The accumulators start from the bias, so no later pass has to add it.
        const typename Vec::type start = Vec::loadu(c.bias + firstOut + v * lanes);
#pragma GCC unroll 16
        for (int64_t s = 0; s < Steps; ++s)
            sums[s][v] = start;
    }
    const float* weights = c.packed + firstPanel * panelStride;
    for (int64_t k = 0; k < c.width; ++k) {
        // Output frame t reads input frames t + k * dilation: for t0 = 6, k = 2 and dilation = 3
        // the tile starts at input frame 12. The input must therefore hold dilation * (width - 1)
        // frames more than the output.
        const float* x = c.input + (t0 + k * c.dilation) * c.inputStride;
        const float* w = weights + k * c.in * panel;
        for (int64_t i = 0; i < c.in; ++i, ++x, w += panel) {
            typename Vec::type taps[vectors];
#pragma GCC unroll 8
            for (int64_t p = 0; p < Panels; ++p)
#pragma GCC unroll 4
                for (int64_t v = 0; v < perPanel; ++v)
                    taps[p * perPanel + v] = Vec::loadu(w + p * panelStride + v * lanes);
#pragma GCC unroll 16
            for (int64_t s = 0; s < Steps; ++s) {
                const typename Vec::type value = Vec::broadcast(x + s * c.inputStride);
#pragma GCC unroll 8
                for (int64_t v = 0; v < vectors; ++v)
                    sums[s][v] = Vec::fma(taps[v], value, sums[s][v]);
            }
        }
    }
    if (firstOut + vectors * lanes > c.outChannels) {
        storePart<Vec, vectors>(c, sums, Steps, firstOut, t0);
        return;
    }
#pragma GCC unroll 16
    for (int64_t s = 0; s < Steps; ++s) {
        float* out = c.out + (t0 + s) * c.outChannels + firstOut;
        const float* residual = c.residual ? c.residual + (t0 + s) * c.residualStride + firstOut : nullptr;
#pragma GCC unroll 8
        for (int64_t v = 0; v < vectors; ++v)
            Vec::storeu(out + v * lanes, residual ? Vec::add(sums[s][v], Vec::loadu(residual + v * lanes)) : sums[s][v]);
    }
}

using TileFunction = void (*)(const KokoroConvolutionTask&, int64_t, int64_t);

// Tiles of 1 … Steps frames, by frame count - 1: the sequence's last tile is usually short.
template <typename Vec, int64_t Panels, int64_t... Counts>
constexpr std::array<TileFunction, sizeof...(Counts)> tilesBySteps(std::integer_sequence<int64_t, Counts...>)
{
    return {&convolveTile<Vec, Panels, Counts + 1>...};
}

// Vec gives the vector type and its few instructions; one tile's accumulators hold Panels panels of
// Steps frames.
template <typename Vec, int64_t Panels, int64_t Steps>
void convolve(const KokoroConvolutionTask& c, int ith, int nth)
{
    constexpr int64_t steps = Steps;
    static constexpr auto wide = tilesBySteps<Vec, Panels>(std::make_integer_sequence<int64_t, steps>());
    static constexpr auto narrow = tilesBySteps<Vec, 1>(std::make_integer_sequence<int64_t, steps>());
    const int64_t tiles = (c.length + steps - 1) / steps;
    // Threads get whole tiles: 100 frames in steps of 6 make 17 tiles, so of 4 threads the first
    // three take 5 tiles each and the last takes frames 90 to 99. The min calls leave surplus
    // threads an empty range.
    const int64_t share = (tiles + nth - 1) / nth;
    const int64_t first = std::min(tiles, share * ith) * steps;
    const int64_t last = std::min(c.length, std::min(tiles, share * (ith + 1)) * steps);
    const int64_t rowBytes = c.inputStride * int64_t(sizeof(float));
    // Rounded down to whole tiles so that a short tile can occur only at the end of the sequence,
    // and at least one tile even for very wide frames. Rows of 2048 bytes give 128 frames, hence
    // 126 in steps of 6.
    const int64_t blockFrames = std::max<int64_t>(1, blockBytes / rowBytes / steps) * steps;
    const int64_t panels = c.panels();
    for (int64_t block = first; block < last; block += blockFrames) {
        const int64_t blockEnd = std::min(last, block + blockFrames);
        for (int64_t p = 0; p < panels; p += Panels) {
            // Panels left over when their number is not a multiple of Panels are done one at a
            // time, such as the fifth of five with Panels = 2.
            const bool whole = p + Panels <= panels;
            for (int64_t t = block; t < blockEnd; t += steps) {
                const auto count = size_t(std::min(steps, blockEnd - t));
                if (whole)
                    wide[count - 1](c, p, t);
                else
                    for (int64_t q = p; q < panels; ++q)
                        narrow[count - 1](c, q, t);
            }
        }
    }
}

}

}
