// Built with AVX2 and FMA; called only where the processor has them.
#include "LaneOrderKernel.h"

#include "mlrt/diarisation/Avx2Lanes.h"

namespace mlrt {

void LaneOrderProduct::runAvx2(const LaneOrderProduct& product, const float* x, int64_t rows, int64_t rowStride, float* out, int64_t outStride)
{
    laneOrderProduct<Avx2Lanes>(product, x, rows, rowStride, out, outStride);
}

}
