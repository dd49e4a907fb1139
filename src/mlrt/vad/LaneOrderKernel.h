#pragma once

#include "LaneOrderProduct.h"

#include <algorithm>

namespace mlrt {

namespace {

// Lanes [lane, lane + Lanes) of ggml's four accumulators for Rows rows and one vector of columns, whose
// weights are `weights` [depth][Vec::lanes]: Rows × Lanes × 4 chains of multiply-adds in registers, then
// the accumulators folded as ggml folds them (the first with the third, the second with the fourth, then
// the two) into `folded` [Rows][GgmlLanes].
template <typename Vec, int64_t GgmlLanes, int Rows, int Lanes>
void foldedLanes(const float* weights, const float* const* x, int64_t lane, int64_t summed, typename Vec::type* folded)
{
    typename Vec::type acc[Rows][Lanes][4];
#pragma GCC unroll 4
    for (int r = 0; r < Rows; ++r)
#pragma GCC unroll 4
        for (int l = 0; l < Lanes; ++l)
#pragma GCC unroll 4
            for (int a = 0; a < 4; ++a)
                acc[r][l][a] = Vec::set1(0.0f);
    for (int64_t step = 0; step < summed; step += LaneOrderProduct::ggmlAccumulators * GgmlLanes)
#pragma GCC unroll 4
        for (int a = 0; a < 4; ++a)
#pragma GCC unroll 4
            for (int l = 0; l < Lanes; ++l) {
                const int64_t k = step + a * GgmlLanes + lane + l;
                const typename Vec::type w = Vec::load(weights + k * Vec::lanes);
#pragma GCC unroll 4
                for (int r = 0; r < Rows; ++r)
                    acc[r][l][a] = Vec::fma(Vec::set1(x[r][k]), w, acc[r][l][a]);
            }
#pragma GCC unroll 4
    for (int r = 0; r < Rows; ++r)
#pragma GCC unroll 4
        for (int l = 0; l < Lanes; ++l)
            folded[r * GgmlLanes + lane + l] = Vec::add(Vec::add(acc[r][l][0], acc[r][l][2]), Vec::add(acc[r][l][1], acc[r][l][3]));
}

// The folded lanes of one row reduced as ggml reduces them: halves added, down to four; then, as
// _mm512_reduce_add_ps does, the first with the third, the second with the fourth, and the two, or, as
// ggml's eight-lane reduce does by two horizontal adds, the first with the second, the third with the
// fourth, and the two.
template <typename Vec, int64_t GgmlLanes>
typename Vec::type reduceLanes(typename Vec::type* folded)
{
    for (int64_t half = GgmlLanes / 2; half >= 4; half /= 2)
        for (int64_t l = 0; l < half; ++l)
            folded[l] = Vec::add(folded[half + l], folded[l]);
    if constexpr (GgmlLanes == 16)
        return Vec::add(Vec::add(folded[0], folded[2]), Vec::add(folded[1], folded[3]));
    return Vec::add(Vec::add(folded[0], folded[1]), Vec::add(folded[2], folded[3]));
}

// Rows [0, count) of x for the vector of columns whose weights are `weights`; rows past `count` (at most
// Rows) repeat the last.
template <typename Vec, int64_t GgmlLanes, int Rows, int Lanes>
void rowTile(const LaneOrderProduct& p, const float* weights, int64_t column, const float* x, int64_t rowStride, int count, float* out,
             int64_t outStride)
{
    const int64_t summed = p.depth - p.depth % (LaneOrderProduct::ggmlAccumulators * GgmlLanes);
    const float* in[Rows];
    for (int r = 0; r < Rows; ++r)
        in[r] = x + std::min(r, count - 1) * rowStride;
    typename Vec::type folded[Rows * GgmlLanes];
    alignas(64) float values[Vec::lanes];
    for (int64_t lane = 0; lane < GgmlLanes; lane += Lanes)
        foldedLanes<Vec, GgmlLanes, Rows, Lanes>(weights, in, lane, summed, folded);
    for (int r = 0; r < count; ++r) {
        Vec::storeAligned(values, reduceLanes<Vec, GgmlLanes>(folded + r * GgmlLanes));
        float* o = out + r * outStride + column;
        for (int64_t l = 0; l < Vec::lanes && column + l < p.width; ++l) {
            double sum = values[l];
            for (int64_t k = summed; k < p.depth; ++k)
                sum += double(in[r][k] * weights[k * Vec::lanes + l]);
            o[l] = float(sum);
        }
    }
}

// Vectors of columns outermost, so that each one's weights stay in the first-level cache while the rows pass.
template <typename Vec, int64_t GgmlLanes>
void laneOrderProductIn(const LaneOrderProduct& p, const float* x, int64_t rows, int64_t rowStride, float* out, int64_t outStride)
{
    constexpr int tileRows = 4;
    for (int64_t vector = 0; vector < p.vectors(); ++vector) {
        const float* weights = p.packed.data() + vector * p.depth * Vec::lanes;
        const int64_t column = vector * Vec::lanes;
        // A single row keeps as many chains going through more lanes at once.
        if (rows == 1) {
            rowTile<Vec, GgmlLanes, 1, 4>(p, weights, column, x, rowStride, 1, out, outStride);
            continue;
        }
        for (int64_t row = 0; row < rows; row += tileRows)
            rowTile<Vec, GgmlLanes, tileRows, 1>(p, weights, column, x + row * rowStride, rowStride,
                                                 int(std::min<int64_t>(tileRows, rows - row)), out + row * outStride, outStride);
    }
}

// In the order of ggml's loaded variant, which the product was made for.
template <typename Vec>
void laneOrderProduct(const LaneOrderProduct& p, const float* x, int64_t rows, int64_t rowStride, float* out, int64_t outStride)
{
    if (p.ggmlLanes == 16)
        laneOrderProductIn<Vec, 16>(p, x, rows, rowStride, out, outStride);
    else
        laneOrderProductIn<Vec, 8>(p, x, rows, rowStride, out, outStride);
}

}

}
