#pragma once

// The vector instructions Kokoro's kernels use, 8 lanes wide; only for files built with AVX2 and FMA.
#include <immintrin.h>

#include <cstdint>

namespace mlrt {

namespace {

struct KokoroAvx2 {
    using type = __m256;
    static constexpr int64_t lanes = 8;
    static type set1(float v) { return _mm256_set1_ps(v); }
    static type load(const float* p) { return _mm256_load_ps(p); }
    static type loadu(const float* p) { return _mm256_loadu_ps(p); }
    static type broadcast(const float* p) { return _mm256_broadcast_ss(p); }
    static void store(float* p, type v) { _mm256_store_ps(p, v); }
    static void storeu(float* p, type v) { _mm256_storeu_ps(p, v); }
    static __m256i firstLanes(int64_t n) { return _mm256_cmpgt_epi32(_mm256_set1_epi32(int(n)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)); }
    // The first n lanes from p, the rest zero.
    static type loadFirst(const float* p, int64_t n) { return n == lanes ? loadu(p) : _mm256_maskload_ps(p, firstLanes(n)); }
    static void storeFirst(float* p, type v, int64_t n)
    {
        if (n == lanes)
            storeu(p, v);
        else
            _mm256_maskstore_ps(p, firstLanes(n), v);
    }
    static type add(type a, type b) { return _mm256_add_ps(a, b); }
    static type sub(type a, type b) { return _mm256_sub_ps(a, b); }
    static type mul(type a, type b) { return _mm256_mul_ps(a, b); }
    static type fma(type a, type b, type c) { return _mm256_fmadd_ps(a, b, c); }
    static type fnma(type a, type b, type c) { return _mm256_fnmadd_ps(a, b, c); }
    static type round(type v) { return _mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
    // odd where the whole number k is odd, else even: the integer's low bit moved into the sign.
    static type oddSelect(type k, type odd, type even)
    {
        return _mm256_blendv_ps(even, odd, _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtps_epi32(k), 31)));
    }
    // Whether every lane's magnitude is at most limit (false for NaN).
    static bool allWithin(type v, float limit)
    {
        const type magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v);
        return _mm256_movemask_ps(_mm256_cmp_ps(magnitude, _mm256_set1_ps(limit), _CMP_LE_OQ)) == 0xff;
    }
};

}

}
