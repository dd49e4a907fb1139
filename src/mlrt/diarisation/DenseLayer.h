#pragma once

#include "TaskClaims.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace mlrt {

// A fully connected layer in the form our product kernels read: the weights [depth, width] packed into
// panels of whole vectors ([panel][depth][panel width], zero columns past the width), a bias and an
// optional leaky rectifier. Rows of the input are read at any stride, so one row may overlap the next:
// a 1-D convolution over channels-last input is a product whose row m starts at step m.
struct DenseLayer {
    int64_t depth = 0;
    int64_t width = 0;
    // Applied as max(x, slope x): 1 leaves the sums as they are.
    float slope = 1.0f;
    std::vector<float> bias;
    // Columns per panel (the last panel may be narrower, in whole vectors) and where each panel starts.
    int64_t panelWidth = 0;
    std::vector<int64_t> panelStarts;
    std::vector<float> packed;

    // Vector lanes the panels were packed for: 16 runs the AVX-512 kernel, 8 the AVX2 one.
    int64_t lanes = 0;

    // weight(k, n) gives row k, column n of the [depth, width] weights; bias may be null (zeros). Packed
    // for the widest vectors the processor has unless lanes says 8 or 16.
    static DenseLayer make(int64_t depth, int64_t width, const std::function<float(int64_t, int64_t)>& weight,
                           const float* bias, float slope = 1.0f, int64_t lanes = 0);
    int64_t panels() const { return int64_t(panelStarts.size()); }
    int64_t columnsOf(int64_t panel) const;
};

// One product of a layer: out[m][n] = rectified(bias[n] + sum over k of input[m rowStride + k] weight(k, n)).
struct DenseProduct {
    const DenseLayer* layer = nullptr;
    const float* input = nullptr;
    int64_t rows = 0;
    int64_t rowStride = 0;
    float* out = nullptr;
    int64_t outStride = 0;
    // Shares the tasks out as the threads come for them; without, each thread takes a fixed even run.
    TaskClaims* claims = nullptr;

    // Task ith of nth, with the vectors the layer was packed for. Every output adds its products in the
    // order of k, so both instruction sets give identical results.
    void run(int ith, int nth) const;
    static void runAvx2(const DenseProduct& product, int ith, int nth);
    static void runAvx512(const DenseProduct& product, int ith, int nth);
};

// One product of a graph: its layer and the claims its threads share the work by, which belong to the
// graph (graphs that run at the same time share layers but not claims).
struct DenseNode {
    const DenseLayer* layer = nullptr;
    TaskClaims claims;

    explicit DenseNode(const DenseLayer& layer_) : layer(&layer_) {}
};

}
