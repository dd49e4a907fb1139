#pragma once

#include "DenseLayer.h"

#include <algorithm>

namespace mlrt {

namespace {

// Rows [row, row + count) (count at most Rows) of one panel of Vectors vectors: Rows × Vectors sums stay
// in registers over the whole depth, each step loading the panel's row once and broadcasting one input
// value per row.
template <typename Vec, int Rows, int Vectors>
void denseTile(const DenseProduct& p, const float* panel, int64_t column, int64_t row, int64_t count)
{
    constexpr int64_t lanes = Vec::lanes;
    constexpr int64_t width = Vectors * lanes;
    const DenseLayer& layer = *p.layer;
    const float* in[Rows];
#pragma GCC unroll 12
    for (int r = 0; r < Rows; ++r)
        in[r] = p.input + (row + std::min<int64_t>(r, count - 1)) * p.rowStride;
    alignas(64) float bias[width];
    for (int64_t j = 0; j < width; ++j)
        bias[j] = column + j < layer.width ? layer.bias[size_t(column + j)] : 0.0f;
    typename Vec::type sums[Rows][Vectors];
#pragma GCC unroll 12
    for (int r = 0; r < Rows; ++r)
#pragma GCC unroll 4
        for (int j = 0; j < Vectors; ++j)
            sums[r][j] = Vec::load(bias + j * lanes);
    for (int64_t k = 0; k < layer.depth; ++k, panel += width) {
        typename Vec::type w[Vectors];
#pragma GCC unroll 4
        for (int j = 0; j < Vectors; ++j)
            w[j] = Vec::load(panel + j * lanes);
#pragma GCC unroll 12
        for (int r = 0; r < Rows; ++r) {
            const typename Vec::type x = Vec::set1(in[r][k]);
#pragma GCC unroll 4
            for (int j = 0; j < Vectors; ++j)
                sums[r][j] = Vec::fma(x, w[j], sums[r][j]);
        }
    }
    const typename Vec::type slope = Vec::set1(layer.slope);
    const int64_t columns = std::min(width, layer.width - column);
    for (int r = 0; r < count; ++r) {
        float* out = p.out + (row + r) * p.outStride + column;
        alignas(64) float values[width];
        for (int j = 0; j < Vectors; ++j) {
            const typename Vec::type value = Vec::max(sums[r][j], Vec::mul(slope, sums[r][j]));
            if (columns == width)
                Vec::store(out + j * lanes, value);
            else
                Vec::storeAligned(values + j * lanes, value);
        }
        if (columns < width)
            std::copy(values, values + columns, out);
    }
}

// Fewer vectors per panel leave registers for more rows; blocks of 24 rows split evenly into tiles of
// any of these.
template <typename Vec, int Vectors>
void denseBlock(const DenseProduct& p, const float* panel, int64_t column, int64_t row, int64_t count)
{
    constexpr int rows = Vec::sums / Vectors < 12 ? Vec::sums / Vectors : 12;
    for (int64_t r = row; r < row + count; r += rows)
        denseTile<Vec, rows, Vectors>(p, panel, column, r, std::min<int64_t>(rows, row + count - r));
}

// Tasks are blocks of rows within a panel, panels outermost: each thread takes one run of them, so a
// panel's weights stay in its cache while the rows pass.
template <typename Vec>
void denseProduct(const DenseProduct& p, int ith, int nth)
{
    constexpr int64_t block = 24;
    const DenseLayer& layer = *p.layer;
    const int64_t blocks = (p.rows + block - 1) / block;
    const int64_t tasks = blocks * layer.panels();
    auto run = [&](int64_t task) {
        const int64_t panelIndex = task / blocks;
        const int64_t row = task % blocks * block;
        const int64_t count = std::min(block, p.rows - row);
        const float* panel = layer.packed.data() + layer.panelStarts[size_t(panelIndex)];
        const int64_t column = panelIndex * layer.panelWidth;
        switch (layer.columnsOf(panelIndex) / Vec::lanes) {
        case 1:
            denseBlock<Vec, 1>(p, panel, column, row, count);
            break;
        case 2:
            denseBlock<Vec, 2>(p, panel, column, row, count);
            break;
        case 3:
            denseBlock<Vec, 3>(p, panel, column, row, count);
            break;
        default:
            denseBlock<Vec, 4>(p, panel, column, row, count);
            break;
        }
    };
    if (p.claims) {
        p.claims->run(tasks, ith, nth, run);
        return;
    }
    for (int64_t task = tasks * ith / nth; task < tasks * (ith + 1) / nth; ++task)
        run(task);
}

}

}
