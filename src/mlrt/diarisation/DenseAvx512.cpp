// Built with AVX-512; only called where the processor has it (ConvolutionRows::hasAvx512).
#include "DenseKernel.h"

#include "Avx512Lanes.h"

namespace mlrt {

namespace {

struct Avx512 : Avx512Lanes {
    // Sums held in registers: 24 of the 32 leave room for the panel's row and a broadcast.
    static constexpr int sums = 24;
};

}

void DenseProduct::runAvx512(const DenseProduct& product, int ith, int nth)
{
    denseProduct<Avx512>(product, ith, nth);
}

}
