#pragma once

#include "SileroVadLayers.h"

#include <ggml.h>

namespace mlrt {

// The Silero VAD's own steps as ggml operations of one task each: the whole chunk is a few megaflops, too
// little to share between threads. They read [channels, frames, windows] at any strides, so ggml's
// products need no copies to put their axes in order.
namespace SileroVadOps {

// The chunk [context + windows × window samples] to every window's STFT frames in halves [256, frames,
// windows]: each window with the context before it and reflected by as many samples at its end, cut
// every 128.
ggml_tensor* frames(ggml_context* ctx, ggml_tensor* audio, int64_t windows, int64_t contextSamples);
// The STFT's real and imaginary halves [2 bins, frames, windows] to magnitudes [bins, frames, windows].
ggml_tensor* magnitudes(ggml_context* ctx, ggml_tensor* stft);
// The three taps of every channel (tap fastest) of a convolution padded by one at each end of every
// window, rounded to halves as ggml's convolutions round theirs: [3 channels, out frames, windows]. With
// the last layer's bias, x is rectified after adding it.
ggml_tensor* columns(ggml_context* ctx, ggml_tensor* x, ggml_tensor* bias, int64_t stride);
// x with the bias added, rectified.
ggml_tensor* rectified(ggml_context* ctx, ggml_tensor* x, ggml_tensor* bias);
// Rows [depth, frames, windows] through the product: [width, frames, windows].
ggml_tensor* product(ggml_context* ctx, ggml_tensor* rows, const LaneOrderProduct& product);
// The LSTM over the windows in order from the projected inputs [4 hidden, windows] and the state carried in: every step's output, then the last cell state, [hidden, windows + 1].
ggml_tensor* recurrence(ggml_context* ctx, ggml_tensor* projected, ggml_tensor* hidden, ggml_tensor* cell, const SileroVadLayers& layers);
// Each step's output to its speech probability: [windows].
ggml_tensor* probabilities(ggml_context* ctx, ggml_tensor* states, const SileroVadLayers& layers);

}

}
