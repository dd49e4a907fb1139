#pragma once

// The vector instructions Kokoro's kernels use, 16 lanes wide; only for files built with AVX-512.
#include <immintrin.h>

#include <cstdint>

namespace mlrt {

namespace {

struct KokoroAvx512 {
    using type = __m512;
    static constexpr int64_t lanes = 16;
    static type set1(float v) { return _mm512_set1_ps(v); }
    static type load(const float* p) { return _mm512_load_ps(p); }
    static type loadu(const float* p) { return _mm512_loadu_ps(p); }
    static type broadcast(const float* p) { return _mm512_set1_ps(*p); }
    static void store(float* p, type v) { _mm512_store_ps(p, v); }
    static void storeu(float* p, type v) { _mm512_storeu_ps(p, v); }
    static __mmask16 firstLanes(int64_t n) { return __mmask16((1u << n) - 1u); }
    // The first n lanes from p, the rest zero.
    static type loadFirst(const float* p, int64_t n) { return n == lanes ? loadu(p) : _mm512_maskz_loadu_ps(firstLanes(n), p); }
    static void storeFirst(float* p, type v, int64_t n)
    {
        if (n == lanes)
            storeu(p, v);
        else
            _mm512_mask_storeu_ps(p, firstLanes(n), v);
    }
    static type add(type a, type b) { return _mm512_add_ps(a, b); }
    static type sub(type a, type b) { return _mm512_sub_ps(a, b); }
    static type mul(type a, type b) { return _mm512_mul_ps(a, b); }
    static type fma(type a, type b, type c) { return _mm512_fmadd_ps(a, b, c); }
    static type fnma(type a, type b, type c) { return _mm512_fnmadd_ps(a, b, c); }
    // The masked forms here: the plain ones trip a false uninitialised-value warning in GCC 12.
    static type round(type v) { return _mm512_maskz_roundscale_ps(0xffff, v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
    // odd where the whole number k is odd, else even.
    static type oddSelect(type k, type odd, type even)
    {
        return _mm512_mask_blend_ps(_mm512_test_epi32_mask(_mm512_maskz_cvtps_epi32(0xffff, k), _mm512_set1_epi32(1)), even, odd);
    }
    // Whether every lane's magnitude is at most limit (false for NaN).
    static bool allWithin(type v, float limit)
    {
        return _mm512_cmp_ps_mask(_mm512_abs_ps(v), _mm512_set1_ps(limit), _CMP_LE_OQ) == 0xffff;
    }
};

}

}
