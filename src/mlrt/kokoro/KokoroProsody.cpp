/*
 * Builds the pitch and energy graphs as two separate stacks of residual blocks that branch from
 * one LSTM's output. The weights present decide each stack's depth and where it upsamples.
 */
#include "KokoroProsody.h"

#include "KokoroLayers.h"

#include <string>

namespace mlrt::KokoroProsody {

namespace {

// "predictor.<branch>.<i>" residual blocks in order, upsampling where the block has its transposed
// convolution, then "predictor.<branch>_proj": [hidden, frames] to [2 frames].
ggml_tensor* curve(ggml_context* ctx, const Weights& weights, ggml_tensor* x, ggml_tensor* style, const std::string& branch)
{
    const std::string prefix = "predictor." + branch + ".";
    // Blocks must be numbered from 0 without gaps, since the first missing index ends the stack.
    for (int block = 0; weights.get(prefix + std::to_string(block) + ".conv1.weight"); ++block) {
        const std::string name = prefix + std::to_string(block);
        x = KokoroLayers::adaInResidualBlock(ctx, weights, x, style, name, weights.get(name + ".pool.weight") != nullptr);
    }
    x = KokoroLayers::conv1dSame(ctx, weights, x, "predictor." + branch + "_proj");
    // The projection must leave a single channel, or this reshape's element count would not match.
    return ggml_reshape_1d(ctx, x, x->ne[1]);
}

}

Curves curves(ggml_context* ctx, const Weights& weights, ggml_tensor* aligned, ggml_tensor* style)
{
    ggml_tensor* shared = KokoroLayers::lstm(ctx, weights, aligned, "predictor.shared");
    return {curve(ctx, weights, shared, style, "F0"), curve(ctx, weights, shared, style, "N")};
}

}
