#pragma once

#include <ggml.h>

namespace mlrt {

// SincNet's first convolution: band-pass filters of odd width, the first half even (cosine) and the second
// odd (sine) about their centre, as the converter computes them. Such filters need each pair of samples
// mirrored about a filter's centre only once, as their sum for the even filters and their difference for
// the odd ones, which halves the products. Filters without that symmetry take the plain convolution.
namespace SincConvolution {

// x [samples, 1, 1] through filters [width, 1, count] at stride: [steps, count, 1].
ggml_tensor* apply(ggml_context* ctx, ggml_tensor* x, ggml_tensor* filters, int stride);
// Whether the filters hold the symmetry (exactly, as computed).
bool folds(const ggml_tensor* filters);

}

}
