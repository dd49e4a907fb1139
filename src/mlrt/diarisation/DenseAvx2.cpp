// Built with AVX2 and FMA, which every machine this runs on has.
#include "DenseKernel.h"

#include <immintrin.h>

namespace mlrt {

namespace {

struct Avx2 {
    using type = __m256;
    static constexpr int64_t lanes = 8;
    // Sums held in registers: 12 of the 16 leave room for the panel's row and a broadcast.
    static constexpr int sums = 12;
    static type set1(float v) { return _mm256_set1_ps(v); }
    static type load(const float* p) { return _mm256_loadu_ps(p); }
    static type fma(type a, type b, type c) { return _mm256_fmadd_ps(a, b, c); }
    static type mul(type a, type b) { return _mm256_mul_ps(a, b); }
    static type max(type a, type b) { return _mm256_max_ps(a, b); }
    static void store(float* p, type v) { _mm256_storeu_ps(p, v); }
    static void storeAligned(float* p, type v) { _mm256_store_ps(p, v); }
};

}

void DenseProduct::runAvx2(const DenseProduct& product, int ith, int nth)
{
    denseProduct<Avx2>(product, ith, nth);
}

}
