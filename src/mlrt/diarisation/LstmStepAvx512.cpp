// Built with AVX-512; called only where the processor has it.
#include "LstmKernel.h"

#include "Avx512Lanes.h"

namespace mlrt {

namespace {

struct Avx512 : Avx512Lanes {
    static constexpr int accumulators = 16;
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
