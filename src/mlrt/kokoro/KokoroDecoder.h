#pragma once

#include "mlrt/Weights.h"

#include <ggml.h>

namespace mlrt {

// The body of Kokoro's decoder, up to the generator's input.
namespace KokoroDecoder {

// asr: the aligned text features [hidden, frames]; pitch and energy: the prosody curves [2 frames];
// style: the acoustic half of a voice row. The curves come back to the frame rate through their
// strided convolutions and join the text features in the encode block; each decode block until the
// one that doubles the frame rate also takes them again with the text features' residual projection.
// Gives [channels, 2 frames]. As in the prosody branch, every frame must be real.
ggml_tensor* body(ggml_context* ctx, const Weights& weights, ggml_tensor* asr, ggml_tensor* pitch, ggml_tensor* energy,
                  ggml_tensor* style);

}

}
