#pragma once

#include "mlrt/Weights.h"

#include <ggml.h>

#include <string>

namespace mlrt {

// The generator's dilated and transposed convolutions over sequences [channels, time], written so that
// no unfolded copy of a long sequence is ever made.
namespace KokoroConvolutions {

// "<name>.weight" [out, in, width] and, when stored, "<name>.bias" at stride 1 over an input already
// padded on both ends: [in, padded] to [out, padded - dilation (width - 1)], plus residual (that shape)
// when given.
ggml_tensor* paddedConv1d(ggml_context* ctx, const Weights& weights, ggml_tensor* padded, const std::string& name, int dilation,
                          ggml_tensor* residual = nullptr);
// "<name>.weight" [in, out, width] (width a multiple of the stride) and "<name>.bias": the transposed
// convolution, padding trimmed from both ends.
ggml_tensor* transposedConv1d(ggml_context* ctx, const Weights& weights, ggml_tensor* x, const std::string& name, int stride,
                              int padding);

}

}
