#pragma once
// Included only by files built with AVX2 and FMA.
#include <immintrin.h>

#include <cstdint>

namespace mlrt {

// The eight-lane float operations the diarisation kernels share; each kernel adds what is its own.
struct Avx2Lanes {
    using type = __m256;
    static constexpr int64_t lanes = 8;
    static type set1(float v) { return _mm256_set1_ps(v); }
    static type load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, type v) { _mm256_storeu_ps(p, v); }
    static void storeAligned(float* p, type v) { _mm256_store_ps(p, v); }
    static type fma(type a, type b, type c) { return _mm256_fmadd_ps(a, b, c); }
    static type add(type a, type b) { return _mm256_add_ps(a, b); }
    static type sub(type a, type b) { return _mm256_sub_ps(a, b); }
    static type mul(type a, type b) { return _mm256_mul_ps(a, b); }
    static type div(type a, type b) { return _mm256_div_ps(a, b); }
    static type min(type a, type b) { return _mm256_min_ps(a, b); }
    static type max(type a, type b) { return _mm256_max_ps(a, b); }
};

}
