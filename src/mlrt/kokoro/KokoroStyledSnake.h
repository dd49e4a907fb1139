#pragma once

#include <ggml.h>

#include <cstdint>

namespace mlrt {

// The generator's residual layers open with an instance norm over time, the style's scale and shift,
// and Snake; over its long sequences each of those as its own graph node costs a full pass (two
// transposed copies for the norm alone), so here they are two passes: the channels' statistics, then
// everything else, written zero-padded for the convolution that follows.
namespace KokoroStyledSnake {

// x [channels, time] with rows of whole channels; modulation [2 channels] (gamma, then beta); scale
// and shift [channels], the norm's own affine parameters, or both nullptr; alpha [channels]. Result
// [channels, time + 2 padding]: zeros, y + sin²(αy)/α where y = (1 + gamma) norm(x) + beta, zeros.
ggml_tensor* apply(ggml_context* ctx, ggml_tensor* x, ggml_tensor* modulation, ggml_tensor* scale, ggml_tensor* shift,
                   ggml_tensor* alpha, int64_t padding);

}

}
