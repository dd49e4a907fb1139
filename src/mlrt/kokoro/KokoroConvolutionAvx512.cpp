// Built with AVX-512; only called where the processor has it.
#include "KokoroAvx512.h"
#include "KokoroConvolutionKernel.h"

namespace mlrt {

void KokoroConvolutionTask::runAvx512(const KokoroConvolutionTask& task, int ith, int nth)
{
    // Two panels by twelve frames: twenty-four accumulators of the thirty-two registers.
    convolve<KokoroAvx512, 2, 12>(task, ith, nth);
}

}
