// Built with AVX-512; only used where the processor has it (KokoroSnakeKernels::native).
#include "KokoroAvx512.h"
#include "KokoroSnakeKernel.h"

namespace mlrt {

KokoroSnakeKernels KokoroSnakeKernels::avx512()
{
    return snakeKernels<KokoroAvx512>();
}

}
