// Built with AVX2 and FMA, which every machine this runs on has.
#include "KokoroAvx2.h"
#include "KokoroSnakeKernel.h"

namespace mlrt {

KokoroSnakeKernels KokoroSnakeKernels::avx2()
{
    return snakeKernels<KokoroAvx2>();
}

}
