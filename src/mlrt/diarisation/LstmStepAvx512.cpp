// Built with AVX-512; called only where the processor has it.
#include "LstmKernel.h"

// GCC 12's AVX-512 header starts some intrinsics from a self-initialised "undefined" vector and then
// warns about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

namespace mlrt {

namespace {

struct Avx512 {
    using type = __m512;
    static constexpr int64_t lanes = 16;
    static constexpr int accumulators = 16;
    static type set1(float v) { return _mm512_set1_ps(v); }
    static type load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, type v) { _mm512_storeu_ps(p, v); }
    static type fma(type a, type b, type c) { return _mm512_fmadd_ps(a, b, c); }
    static type add(type a, type b) { return _mm512_add_ps(a, b); }
    static type sub(type a, type b) { return _mm512_sub_ps(a, b); }
    static type mul(type a, type b) { return _mm512_mul_ps(a, b); }
    static type div(type a, type b) { return _mm512_div_ps(a, b); }
    static type min(type a, type b) { return _mm512_min_ps(a, b); }
    static type max(type a, type b) { return _mm512_max_ps(a, b); }
    static type round(type a) { return _mm512_roundscale_ps(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
    // 2^n for whole n in the normal range.
    static type powerOfTwo(type n)
    {
        return _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_add_epi32(_mm512_cvtps_epi32(n), _mm512_set1_epi32(127)), 23));
    }
};

}

void LstmStep::runAvx512(const LstmStep& step)
{
    runStep<Avx512>(step);
}

}
