// Built with AVX-512; called only where the processor has it.
#include "LaneOrderKernel.h"

#include "mlrt/diarisation/Avx512Lanes.h"

namespace mlrt {

void LaneOrderProduct::runAvx512(const LaneOrderProduct& product, const float* x, int64_t rows, int64_t rowStride, float* out, int64_t outStride)
{
    laneOrderProduct<Avx512Lanes>(product, x, rows, rowStride, out, outStride);
}

}
