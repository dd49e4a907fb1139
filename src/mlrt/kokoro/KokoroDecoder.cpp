/*
 * Builds the graph that merges text features with the pitch and energy curves and runs them
 * through a chain of style-conditioned residual blocks, whose number and upsampling follow from
 * which weights are stored.
 */
#include "KokoroDecoder.h"

#include "KokoroLayers.h"

#include <string>

namespace mlrt::KokoroDecoder {

namespace {

// A curve [2 frames] through "decoder.<name>" (width 3, stride 2, padding 1): [1, frames].
ggml_tensor* frameRate(ggml_context* ctx, const Weights& weights, ggml_tensor* curve, const std::string& name)
{
    return KokoroLayers::conv1d(ctx, weights, ggml_reshape_2d(ctx, curve, 1, curve->ne[0]), "decoder." + name, 2, 1);
}

}

ggml_tensor* body(ggml_context* ctx, const Weights& weights, ggml_tensor* asr, ggml_tensor* pitch, ggml_tensor* energy,
                  ggml_tensor* style)
{
    ggml_tensor* curves = ggml_concat(ctx, frameRate(ctx, weights, pitch, "F0_conv"), frameRate(ctx, weights, energy, "N_conv"), 0);
    ggml_tensor* x = KokoroLayers::adaInResidualBlock(ctx, weights, ggml_concat(ctx, asr, curves, 0), style, "decoder.encode", false);
    ggml_tensor* residual = ggml_concat(ctx, KokoroLayers::conv1dSame(ctx, weights, asr, "decoder.asr_res.0"), curves, 0);
    bool joined = true;
    // The chain ends at the first block number without a conv1 weight, so blocks must be numbered
    // from 0 without gaps.
    for (int block = 0; weights.get("decoder.decode." + std::to_string(block) + ".conv1.weight"); ++block) {
        const std::string name = "decoder.decode." + std::to_string(block);
        const bool upsample = weights.get(name + ".pool.weight") != nullptr;
        if (joined)
            x = ggml_concat(ctx, x, residual, 0);
        x = KokoroLayers::adaInResidualBlock(ctx, weights, x, style, name, upsample);
        // Cleared after the first upsampling block, which itself still gets the residual; beyond
        // it the residual's frame count would no longer match x.
        joined = joined && !upsample;
    }
    return x;
}

}
