// Built with AVX2 and FMA, which every machine this runs on has.
#include "ConvolutionKernel.h"

#include <immintrin.h>

namespace mlrt {

namespace {

struct Avx2 {
    using type = __m256;
    static constexpr int64_t lanes = 8;
    static constexpr int64_t block = 4;
    static type set1(float v) { return _mm256_set1_ps(v); }
    static type load(const float* p) { return _mm256_loadu_ps(p); }
    static type broadcast(const float* p) { return _mm256_broadcast_ss(p); }
    static type fma(type a, type b, type c) { return _mm256_fmadd_ps(a, b, c); }
    static void store(float* p, type v) { _mm256_store_ps(p, v); }
    static void storeUnaligned(float* p, type v) { _mm256_storeu_ps(p, v); }
    static type add(type a, type b) { return _mm256_add_ps(a, b); }
    static type max(type a, type b) { return _mm256_max_ps(a, b); }
};

}

void ConvolutionRows::convolveAvx2(const ConvolutionRows& rows, int ith, int nth)
{
    convolve<Avx2>(rows, ith, nth);
}

}
