// Built with AVX2 and FMA, which every machine this runs on has.
#include "KokoroAvx2.h"
#include "KokoroConvolutionKernel.h"

namespace mlrt {

void KokoroConvolutionTask::runAvx2(const KokoroConvolutionTask& task, int ith, int nth)
{
    // One panel (two vectors) by six frames: twelve accumulators of the sixteen registers.
    convolve<KokoroAvx2, 1, 6>(task, ith, nth);
}

}
