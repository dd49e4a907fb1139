// Built with AVX2 and FMA, which every machine this runs on has.
#include "KokoroConvolutionKernel.h"

#include <immintrin.h>

namespace mlrt {

namespace {

struct Avx2 {
    using type = __m256;
    static constexpr int64_t lanes = 8;
    // One panel (two vectors) by six frames: twelve accumulators of the sixteen registers.
    static constexpr int64_t panels = 1;
    static constexpr int64_t steps = 6;
    static type zero() { return _mm256_setzero_ps(); }
    static type load(const float* p) { return _mm256_loadu_ps(p); }
    static type broadcast(const float* p) { return _mm256_broadcast_ss(p); }
    static type fma(type a, type b, type c) { return _mm256_fmadd_ps(a, b, c); }
    static type add(type a, type b) { return _mm256_add_ps(a, b); }
    static void store(float* p, type v) { _mm256_storeu_ps(p, v); }
};

}

void KokoroConvolutionTask::runAvx2(const KokoroConvolutionTask& task, int ith, int nth)
{
    convolve<Avx2>(task, ith, nth);
}

}
