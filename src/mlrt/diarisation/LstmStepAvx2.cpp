// Built with AVX2 and FMA, which every machine this runs on has.
#include "LstmKernel.h"

#include "Avx2Lanes.h"

namespace mlrt {

namespace {

struct Avx2 : Avx2Lanes {
    static constexpr int accumulators = 8;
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
