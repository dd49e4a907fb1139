#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace mlrt {

// A product out[r][o] = sum over k of x[r][k] w(k, o) whose every sum adds in the order of the dot product
// of ggml's loaded CPU variant: four vectors of ggmlLanes partial sums (16 with AVX-512, else 8), lane l of
// vector a taking k = ggmlLanes a + l, then 4 ggmlLanes further, and so on, by fused multiply-adds; the
// vectors folded, their lanes reduced as that variant reduces them, and the last depth % (4 ggmlLanes)
// terms added in double precision. Where the sums are rounded to halves next, any other order would move
// some of them to a neighbouring half. Each output is computed on its own lane, so the vector width of the
// machine does not change a result.
struct LaneOrderProduct {
    static constexpr int64_t ggmlAccumulators = 4;

    int64_t depth = 0;
    int64_t width = 0;
    int64_t ggmlLanes = 0;
    // One vector of columns after another, each [depth][lanes] so that its sums stream through one
    // contiguous run; zeros past the width.
    std::vector<float> packed;
    int64_t lanes = 0;

    int64_t vectors() const { return (width + lanes - 1) / lanes; }

    static LaneOrderProduct make(int64_t depth, int64_t width, const std::function<float(int64_t, int64_t)>& weight);

    // Rows of x at rowStride floats; out[r outStride + o] for o < width.
    void run(const float* x, int64_t rows, int64_t rowStride, float* out, int64_t outStride) const;
    static void runAvx2(const LaneOrderProduct& product, const float* x, int64_t rows, int64_t rowStride, float* out, int64_t outStride);
    static void runAvx512(const LaneOrderProduct& product, const float* x, int64_t rows, int64_t rowStride, float* out, int64_t outStride);
};

}
