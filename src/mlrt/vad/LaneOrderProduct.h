#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace mlrt {

// A product out[r][o] = sum over k of x[r][k] w(k, o) whose every sum adds in the order of ggml's 16-lane
// (AVX-512) kernels: `accumulators` vectors of 16 partial sums, partial p taking k = p, p + 16
// accumulators, ... in turn by fused multiply-adds; the vectors folded in halves, their lanes reduced as
// _mm512_reduce_add_ps does, and the last depth % (16 accumulators) terms added in double precision.
// One accumulator is the order of ggml's tiled products, four that of its dot products. Where the inputs
// are rounded to halves next, any other order would move some of them to a neighbouring half.
// Each output is computed lane by lane on its own, so the vector width does not change a result.
struct LaneOrderProduct {
    static constexpr int64_t ggmlLanes = 16;

    int64_t depth = 0;
    int64_t width = 0;
    int accumulators = 1;
    // One vector of columns after another, each [depth][lanes] so that its sums stream through one
    // contiguous run; zeros past the width.
    std::vector<float> packed;
    int64_t lanes = 0;

    int64_t vectors() const { return (width + lanes - 1) / lanes; }

    static LaneOrderProduct make(int64_t depth, int64_t width, int accumulators, const std::function<float(int64_t, int64_t)>& weight);

    // Rows of x at rowStride floats; out[r outStride + o] for o < width.
    void run(const float* x, int64_t rows, int64_t rowStride, float* out, int64_t outStride) const;
    static void runAvx2(const LaneOrderProduct& product, const float* x, int64_t rows, int64_t rowStride, float* out, int64_t outStride);
    static void runAvx512(const LaneOrderProduct& product, const float* x, int64_t rows, int64_t rowStride, float* out, int64_t outStride);
};

}
