#pragma once

#include "KokoroHyperParameters.h"

#include "mlrt/Weights.h"

#include <ggml.h>

#include <string>

namespace mlrt {

// Graph pieces of the Kokoro graphs over a converted file's weights, named as in the checkpoint.
// Sequences are [channels, time], channels innermost.
namespace KokoroLayers {

ggml_tensor* linear(ggml_context* ctx, const Weights& weights, ggml_tensor* x, const std::string& name);
// Normalises over the channels, then scales and shifts by the named parameters.
ggml_tensor* layerNorm(ggml_context* ctx, ggml_tensor* x, ggml_tensor* scale, ggml_tensor* shift, float epsilon);
// PyTorch's one-layer bidirectional LSTM "<name>.weight_ih_l0" ... with zero initial state.
ggml_tensor* lstm(ggml_context* ctx, const Weights& weights, ggml_tensor* x, const std::string& name);
// "<name>.weight" [out, in, width] and the optional "<name>.bias" over time, zero-padded by padding
// frames on each side: [in, time] to [out, (time + 2 padding - width) / stride + 1]. Stride 1 runs
// straight from the padded input; strided inputs are short and go through unfolded columns.
ggml_tensor* conv1d(ggml_context* ctx, const Weights& weights, ggml_tensor* x, const std::string& name, int stride, int padding);
// conv1d padded to keep the length (odd width).
ggml_tensor* conv1dSame(ggml_context* ctx, const Weights& weights, ggml_tensor* x, const std::string& name);
// Instance norm over time with the style's scale and shift: "<name>.fc", and "<name>.norm" where the
// checkpoint has the norm's own affine parameters (a norm trained without them has none).
ggml_tensor* adaIn(ggml_context* ctx, const Weights& weights, ggml_tensor* x, ggml_tensor* style, const std::string& name);
// A style-conditioned residual block [in, time] to [out, time], or [out, 2 time] when it upsamples
// (a depthwise transposed convolution on the residual, repetition on the shortcut).
ggml_tensor* adaInResidualBlock(ggml_context* ctx, const Weights& weights, ggml_tensor* x, ggml_tensor* style,
                                const std::string& name, bool upsample);
// The duration encoder: the projected text encoding [hidden, tokens] and the prosody style [style] to
// features [hidden + style, tokens], the style appended to every token as the predictor reads them.
ggml_tensor* durationFeatures(ggml_context* ctx, const Weights& weights, const KokoroHyperParameters& parameters,
                              ggml_tensor* encoding, ggml_tensor* style);
// The acoustic side's text features for ids [tokens], repeated per frame by frameTokens [frames]:
// [hidden, frames].
ggml_tensor* alignedTextFeatures(ggml_context* ctx, const Weights& weights, const KokoroHyperParameters& parameters,
                                 ggml_tensor* ids, ggml_tensor* frameTokens);

}

}
