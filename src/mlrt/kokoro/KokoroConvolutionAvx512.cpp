// Built with AVX-512; only called where the processor has it.
#include "KokoroConvolutionKernel.h"

#include <immintrin.h>

namespace mlrt {

namespace {

struct Avx512 {
    using type = __m512;
    static constexpr int64_t lanes = 16;
    // Two panels by twelve frames: twenty-four accumulators of the thirty-two registers.
    static constexpr int64_t panels = 2;
    static constexpr int64_t steps = 12;
    static type zero() { return _mm512_setzero_ps(); }
    static type load(const float* p) { return _mm512_loadu_ps(p); }
    static type broadcast(const float* p) { return _mm512_set1_ps(*p); }
    static type fma(type a, type b, type c) { return _mm512_fmadd_ps(a, b, c); }
    static type add(type a, type b) { return _mm512_add_ps(a, b); }
    static void store(float* p, type v) { _mm512_storeu_ps(p, v); }
};

}

void KokoroConvolutionTask::runAvx512(const KokoroConvolutionTask& task, int ith, int nth)
{
    convolve<Avx512>(task, ith, nth);
}

}
