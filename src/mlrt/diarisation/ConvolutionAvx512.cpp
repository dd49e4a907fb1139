// Built with AVX-512; only called where the processor has it (ConvolutionRows::hasAvx512).
#include "ConvolutionKernel.h"

#include <immintrin.h>

namespace mlrt {

namespace {

struct Avx512 {
    using type = __m512;
    static constexpr int64_t lanes = 16;
    static constexpr int64_t block = 8;
    static type set1(float v) { return _mm512_set1_ps(v); }
    static type load(const float* p) { return _mm512_loadu_ps(p); }
    static type broadcast(const float* p) { return _mm512_set1_ps(*p); }
    static type fma(type a, type b, type c) { return _mm512_fmadd_ps(a, b, c); }
    static void store(float* p, type v) { _mm512_store_ps(p, v); }
    static void storeUnaligned(float* p, type v) { _mm512_storeu_ps(p, v); }
    static type add(type a, type b) { return _mm512_add_ps(a, b); }
    // The masked form: the plain one trips a false uninitialised-value warning in GCC 12.
    static type max(type a, type b) { return _mm512_maskz_max_ps(0xffff, a, b); }
};

}

void ConvolutionRows::convolveAvx512(const ConvolutionRows& rows, int ith, int nth)
{
    convolve<Avx512>(rows, ith, nth);
}

}
