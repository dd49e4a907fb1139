#pragma once

#include "mlrt/Weights.h"

#include <ggml.h>

namespace mlrt {

// The prosody branch of Kokoro's predictor: from the duration features aligned to frames, the pitch
// (F0) and energy (N) curves the decoder is driven by.
namespace KokoroProsody {

struct Curves {
    ggml_tensor* pitch = nullptr;   // [2 frames]
    ggml_tensor* energy = nullptr;  // [2 frames]
};

// aligned: the duration features [hidden + style, frames], each token's repeated for its frames;
// style: the prosody half of a voice row. Each curve runs the shared LSTM's output through its own
// residual blocks (one of them doubling the frame rate) and a projection to one channel. Every
// frame must be real: the blocks' instance norms average over all of them, padding included.
Curves curves(ggml_context* ctx, const Weights& weights, ggml_tensor* aligned, ggml_tensor* style);

}

}
