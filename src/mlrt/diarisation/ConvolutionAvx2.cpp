// Built with AVX2 and FMA, which every machine this runs on has.
#include "ConvolutionKernel.h"

#include "Avx2Lanes.h"

namespace mlrt {

namespace {

struct Avx2 : Avx2Lanes {
    static constexpr int64_t block = 4;
    static type broadcast(const float* p) { return _mm256_broadcast_ss(p); }
};

}

void ConvolutionRows::convolveAvx2(const ConvolutionRows& rows, int ith, int nth)
{
    convolve<Avx2>(rows, ith, nth);
}

}
