#pragma once

#include <ggml.h>

namespace mlrt::TransposedCopy {

// A contiguous [n0, n1] matrix of floats or halves as a new [n1, n0] one of the given type, copied tile by tile so both
// sides are read and written in cache lines: ggml's copy of a transposed view walks one side element by
// element across rows, tens of milliseconds for an encoder output. Values round to half as ggml's copies do.
ggml_tensor* of(ggml_context* ctx, ggml_tensor* source, ggml_type type);

}
