// Built with AVX-512; only called where the processor has it (ConvolutionRows::hasAvx512).
#include "DenseKernel.h"

#include <immintrin.h>

namespace mlrt {

namespace {

struct Avx512 {
    using type = __m512;
    static constexpr int64_t lanes = 16;
    // Sums held in registers: 24 of the 32 leave room for the panel's row and a broadcast.
    static constexpr int sums = 24;
    static type set1(float v) { return _mm512_set1_ps(v); }
    static type load(const float* p) { return _mm512_loadu_ps(p); }
    static type fma(type a, type b, type c) { return _mm512_fmadd_ps(a, b, c); }
    static type mul(type a, type b) { return _mm512_mul_ps(a, b); }
    // The masked form: the plain one trips a false uninitialised-value warning in GCC 12.
    static type max(type a, type b) { return _mm512_maskz_max_ps(0xffff, a, b); }
    static void store(float* p, type v) { _mm512_storeu_ps(p, v); }
    static void storeAligned(float* p, type v) { _mm512_store_ps(p, v); }
};

}

void DenseProduct::runAvx512(const DenseProduct& product, int ith, int nth)
{
    denseProduct<Avx512>(product, ith, nth);
}

}
