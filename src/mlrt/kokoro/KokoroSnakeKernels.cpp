/*
 * Picks the AVX-512 or AVX2 loops on first use and keeps them.
 */
#include "KokoroSnakeKernels.h"

#include "mlrt/diarisation/ConvolutionRows.h"

namespace mlrt {

const KokoroSnakeKernels& KokoroSnakeKernels::native()
{
    static const KokoroSnakeKernels kernels = ConvolutionRows::hasAvx512() ? avx512() : avx2();
    return kernels;
}

}
