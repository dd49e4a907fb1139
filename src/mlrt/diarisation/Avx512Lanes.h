#pragma once
// Included only by files built with AVX-512.

// GCC 12's AVX-512 header starts some intrinsics from a self-initialised "undefined" vector and then
// warns about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cstdint>

namespace mlrt {

// The sixteen-lane float operations the diarisation kernels share; each kernel adds what is its own.
struct Avx512Lanes {
    using type = __m512;
    static constexpr int64_t lanes = 16;
    static type set1(float v) { return _mm512_set1_ps(v); }
    static type load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, type v) { _mm512_storeu_ps(p, v); }
    static void storeAligned(float* p, type v) { _mm512_store_ps(p, v); }
    static type fma(type a, type b, type c) { return _mm512_fmadd_ps(a, b, c); }
    static type add(type a, type b) { return _mm512_add_ps(a, b); }
    static type sub(type a, type b) { return _mm512_sub_ps(a, b); }
    static type mul(type a, type b) { return _mm512_mul_ps(a, b); }
    static type div(type a, type b) { return _mm512_div_ps(a, b); }
    static type min(type a, type b) { return _mm512_min_ps(a, b); }
    // The masked form: the plain one trips a false uninitialised-value warning in GCC 12.
    static type max(type a, type b) { return _mm512_maskz_max_ps(0xffff, a, b); }
};

}
