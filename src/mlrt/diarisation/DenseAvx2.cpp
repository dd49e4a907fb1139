// Built with AVX2 and FMA, which every machine this runs on has.
#include "DenseKernel.h"

#include "Avx2Lanes.h"

namespace mlrt {

namespace {

struct Avx2 : Avx2Lanes {
    // Sums held in registers: 12 of the 16 leave room for the panel's row and a broadcast.
    static constexpr int sums = 12;
};

}

void DenseProduct::runAvx2(const DenseProduct& product, int ith, int nth)
{
    denseProduct<Avx2>(product, ith, nth);
}

}
