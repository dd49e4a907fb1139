#pragma once

#include "LaneOrderProduct.h"

#include <algorithm>

namespace mlrt {

namespace {

constexpr int tileRows = 4;

// Partials [p, p + Partials) of rows [0, count) (count at most Rows) for one vector of columns, whose
// weights are `weights` [depth][lanes]: Rows × Partials chains of multiply-adds in registers.
template <typename Vec, int Rows, int Partials>
void partials(const float* weights, const float* const* x, int count, int64_t p, int64_t stride, int64_t summed, typename Vec::type* sums)
{
    typename Vec::type acc[Rows][Partials];
    for (auto& row : acc)
        for (auto& a : row)
            a = Vec::set1(0.0f);
    for (int64_t k = p; k < summed; k += stride) {
#pragma GCC unroll 16
        for (int j = 0; j < Partials; ++j) {
            const typename Vec::type w = Vec::load(weights + (k + j) * Vec::lanes);
#pragma GCC unroll 4
            for (int r = 0; r < Rows; ++r)
                acc[r][j] = Vec::fma(Vec::set1(x[r][k + j]), w, acc[r][j]);
        }
    }
    for (int r = 0; r < count; ++r)
        for (int j = 0; j < Partials; ++j)
            sums[r * stride + p + j] = acc[r][j];
}

// The partials of one row folded as ggml folds its accumulators and then reduces a vector's lanes.
template <typename Vec>
typename Vec::type fold(typename Vec::type* partial, int64_t stride)
{
    for (int64_t half = stride / 2; half >= LaneOrderProduct::ggmlLanes; half /= 2)
        for (int64_t l = 0; l < half; ++l)
            partial[l] = Vec::add(partial[l], partial[half + l]);
    for (int64_t half = LaneOrderProduct::ggmlLanes / 2; half >= 4; half /= 2)
        for (int64_t l = 0; l < half; ++l)
            partial[l] = Vec::add(partial[half + l], partial[l]);
    return Vec::add(Vec::add(partial[0], partial[2]), Vec::add(partial[1], partial[3]));
}

template <typename Vec>
void laneOrderProduct(const LaneOrderProduct& p, const float* x, int64_t rows, int64_t rowStride, float* out, int64_t outStride)
{
    const int64_t stride = p.accumulators * LaneOrderProduct::ggmlLanes;
    const int64_t summed = p.depth - p.depth % stride;
    typename Vec::type sums[tileRows * 64];
    alignas(64) float values[Vec::lanes];
    for (int64_t row = 0; row < rows; row += tileRows) {
        const int count = int(std::min<int64_t>(tileRows, rows - row));
        const float* in[tileRows];
        for (int r = 0; r < tileRows; ++r)
            in[r] = x + (row + std::min(r, count - 1)) * rowStride;
        for (int64_t vector = 0; vector < p.vectors(); ++vector) {
            const float* weights = p.packed.data() + vector * p.depth * Vec::lanes;
            const int64_t column = vector * Vec::lanes;
            // A single row keeps as many chains going through more partials at once.
            if (count == 1)
                for (int64_t partial = 0; partial < stride; partial += 16)
                    partials<Vec, 1, 16>(weights, in, count, partial, stride, summed, sums);
            else
                for (int64_t partial = 0; partial < stride; partial += 4)
                    partials<Vec, tileRows, 4>(weights, in, count, partial, stride, summed, sums);
            for (int r = 0; r < count; ++r) {
                Vec::storeAligned(values, fold<Vec>(sums + r * stride, stride));
                float* o = out + (row + r) * outStride + column;
                for (int64_t l = 0; l < Vec::lanes && column + l < p.width; ++l) {
                    double sum = values[l];
                    for (int64_t k = summed; k < p.depth; ++k)
                        sum += double(in[r][k] * weights[k * Vec::lanes + l]);
                    o[l] = float(sum);
                }
            }
        }
    }
}

}

}
