#include "ConvolutionRows.h"

namespace mlrt {

bool ConvolutionRows::hasAvx512()
{
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
}

}
