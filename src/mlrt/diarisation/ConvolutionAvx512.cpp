// Built with AVX-512; only called where the processor has it (ConvolutionRows::hasAvx512).
#include "ConvolutionKernel.h"

#include "Avx512Lanes.h"

namespace mlrt {

namespace {

struct Avx512 : Avx512Lanes {
    static constexpr int64_t block = 8;
    static type broadcast(const float* p) { return _mm512_set1_ps(*p); }
};

}

void ConvolutionRows::convolveAvx512(const ConvolutionRows& rows, int ith, int nth)
{
    convolve<Avx512>(rows, ith, nth);
}

}
