#pragma once

#include <ggml.h>

#include <cstdint>

namespace mlrt {

// One new token's self-attention over the caller's half-precision cache, as one graph node in place of a
// dozen: the cache lays positions innermost, which no stock ggml product reads without first widening the
// whole cache to floats. The arithmetic is the graph's it replaces: the query rounded to half, scores summed
// channel by channel, the padding mask added, a softmax over the cache and the token's own key, and the
// weights rounded to half before they meet the values.
namespace CachedSelfAttention {

// AVX2 with FMA and F16C where the processor has them, else plain C++; the two add the values' products
// in different orders. `plain` forces the plain ones on any processor.
enum class Kernels { detected, plain };

// query: the token's query before Whisper's scale, floats [state]; ownKey, ownValue: its key and value in halves [state];
// keys, values: the layer's cache in halves [positions, state]; mask: additive floats [positions + 1], the
// last for the token itself. The result is the attended values, floats [state].
ggml_tensor* attend(ggml_context* ctx, ggml_tensor* query, ggml_tensor* ownKey, ggml_tensor* ownValue, ggml_tensor* keys,
                    ggml_tensor* values, ggml_tensor* mask, int64_t heads, Kernels kernels = Kernels::detected);

}

}
