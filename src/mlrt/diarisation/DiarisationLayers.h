#pragma once

#include "DenseLayer.h"
#include "WinogradConvolution.h"

#include <ggml.h>

namespace mlrt {

// Graph pieces the diarisation families need and ggml has no operation for, plus the f32 forms of
// the convolutions and products (ggml's own 1-D convolution goes through f16, too coarse for these
// networks).
namespace DiarisationLayers {

// x through a dense layer: row m of the input starts at element m × the row stride x->nb[1] and runs for
// the layer's depth (rows may overlap, as a convolution's do); rows × batch rows in all, contiguous
// across the batch. Gives [width, rows, batch]. The node (its layer and the claims its threads share the
// work by) lives as long as the graph.
ggml_tensor* dense(ggml_context* ctx, ggml_tensor* x, DenseNode& node, int64_t rows, int64_t batch = 1);
// x [channels, time] to [channels, time / width]: the largest of each run of width steps, of their
// absolute values when absolute.
ggml_tensor* poolSteps(ggml_context* ctx, ggml_tensor* x, int width, bool absolute);
// Normalises every channel of x [channels, time] over time (biased variance), scales and shifts it per
// channel, then applies max(y, slope y).
ggml_tensor* normaliseSteps(ggml_context* ctx, ggml_tensor* x, ggml_tensor* weight, ggml_tensor* bias, float slope);
// x [width, height, channels, 1] through a 2-D convolution with kernel [3 or 1, same, in, out] (out a
// multiple of 8), padded by half the kernel on every side, stride 1 or 2, plus the folded batch-norm
// bias [out]; then plus residual (the output's shape) when given, and clamped at zero when rectify.
ggml_tensor* conv2d(ggml_context* ctx, ggml_tensor* x, ggml_tensor* kernel, ggml_tensor* bias, int stride,
                    ggml_tensor* residual = nullptr, bool rectify = false);
// The same for a 3×3 kernel at stride 1, transformed and packed beforehand, through Winograd's F(2×2, 3×3).
// The node (its kernel and the claims its threads share the work by) lives as long as the graph.
ggml_tensor* winogradConv2d(ggml_context* ctx, ggml_tensor* x, WinogradNode& node, ggml_tensor* bias, ggml_tensor* residual = nullptr,
                            bool rectify = false);
// Normalises every channel of x [time, channels, batch] over time (biased variance), then scales and
// shifts it per channel.
ggml_tensor* instanceNorm(ggml_context* ctx, ggml_tensor* x, ggml_tensor* weight, ggml_tensor* bias);
// One bidirectional LSTM layer over x [features, time, batch]: PyTorch's gate order (input, forget,
// cell, output), zero initial state. inputs projects the features onto both directions' gates at once
// ([features, 8 hidden], forward first, both of PyTorch's biases summed); recurrentRows [4 hidden,
// hidden] per direction (row k holds what the last output's unit k adds to every gate), cut into
// panels of `panel` gates unless it is 0 (LstmRecurrence::panelGates). Gives [2 hidden, time, batch],
// the forward direction first.
ggml_tensor* bidirectionalLstm(ggml_context* ctx, ggml_tensor* x, DenseNode& inputs, ggml_tensor* const recurrentRows[2],
                               int64_t panel = 0);
// The same with the weights as tensors of the graph: inputWeights [features, 4 hidden], recurrentWeights [hidden,
// 4 hidden], bias [4 hidden] (both of PyTorch's biases summed), one of each per direction. Gives
// [2 hidden, time, batch], the forward direction first.
ggml_tensor* bidirectionalLstm(ggml_context* ctx, ggml_tensor* x, ggml_tensor* const inputWeights[2],
                               ggml_tensor* const recurrentWeights[2], ggml_tensor* const bias[2]);
// Weighted mean and unbiased weighted standard deviation over time of x [time, rows, batch] with
// weights [frames, batch]: [2 rows, batch], means first. Weights of another frame count are first
// resampled linearly to the time steps (half-pixel centres, as PyTorch's interpolate). Weights that sum
// to zero give zeros.
ggml_tensor* weightedStatistics(ggml_context* ctx, ggml_tensor* x, ggml_tensor* weights);
// x [a, b, c] with any strides to a contiguous [b, a, c]: ggml's own copy of a transposed view moves one
// element per call.
ggml_tensor* transposed(ggml_context* ctx, ggml_tensor* x);
// log(softmax(x)) along the first dimension, without the underflow of taking the two apart.
ggml_tensor* logSoftmax(ggml_context* ctx, ggml_tensor* x);

}

}
