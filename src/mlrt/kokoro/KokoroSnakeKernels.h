#pragma once

#include <cstdint>

namespace mlrt {

// The styled Snake's loops over frames of channels, built once for AVX2 with FMA (every machine this
// runs on) and once for AVX-512 (used where the processor has it). Both do the same operations in the
// same order on each channel, so their results are identical.
struct KokoroSnakeKernels {
    // Adds each channel's sum and sum of squares over frames [first, last) of x (frames `stride` floats
    // apart, `channels` wide) to sums and squares.
    void (*sums)(const float* x, int64_t stride, int64_t channels, int64_t first, int64_t last, double* sums, double* squares);
    // One frame: out = y + sin²(alpha y) inverseAlpha with y = x factor + offset, channel by channel.
    void (*snake)(const float* x, float* out, int64_t channels, const float* factor, const float* offset, const float* alpha,
                  const float* inverseAlpha);
    // out = sin²(z), within a few roundings of the exact value for every float z.
    void (*sineSquared)(const float* z, float* out, int64_t count);

    static KokoroSnakeKernels avx2();
    static KokoroSnakeKernels avx512();
    // The widest of the two this processor runs.
    static const KokoroSnakeKernels& native();
};

}
