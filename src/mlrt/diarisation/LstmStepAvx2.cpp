// Built with AVX2 and FMA, which every machine this runs on has.
#include "LstmKernel.h"

#include <immintrin.h>

namespace mlrt {

namespace {

struct Avx2 {
    using type = __m256;
    static constexpr int64_t lanes = 8;
    static constexpr int accumulators = 8;
    static type set1(float v) { return _mm256_set1_ps(v); }
    static type load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, type v) { _mm256_storeu_ps(p, v); }
    static type fma(type a, type b, type c) { return _mm256_fmadd_ps(a, b, c); }
    static type add(type a, type b) { return _mm256_add_ps(a, b); }
    static type sub(type a, type b) { return _mm256_sub_ps(a, b); }
    static type mul(type a, type b) { return _mm256_mul_ps(a, b); }
    static type div(type a, type b) { return _mm256_div_ps(a, b); }
    static type min(type a, type b) { return _mm256_min_ps(a, b); }
    static type max(type a, type b) { return _mm256_max_ps(a, b); }
    static type round(type a) { return _mm256_round_ps(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
    // 2^n for whole n in the normal range.
    static type powerOfTwo(type n)
    {
        return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23));
    }
};

}

void LstmStep::runAvx2(const LstmStep& step)
{
    runStep<Avx2>(step);
}

}
