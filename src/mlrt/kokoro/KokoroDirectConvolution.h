#pragma once

#include <ggml.h>

namespace mlrt {

// Stride-1 convolutions over long sequences [channels, time] straight from the padded input: one pass
// that sums every tap and input channel in registers, adds the bias and a residual, and writes each
// output once, where products per tap would write and re-add a full-length sequence for every tap.
namespace KokoroDirectConvolution {

// padded [in, length + dilation (width - 1)], kernel [width, in, out] (f32), bias [out] or
// nullptr, residual [out, length] or nullptr: [out, length].
ggml_tensor* apply(ggml_context* ctx, ggml_tensor* padded, ggml_tensor* kernel, ggml_tensor* bias, ggml_tensor* residual,
                   int dilation);

}

}
