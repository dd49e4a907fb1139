#include "LaneOrderProduct.h"

#include "mlrt/diarisation/ConvolutionRows.h"

namespace mlrt {

LaneOrderProduct LaneOrderProduct::make(int64_t depth, int64_t width, const std::function<float(int64_t, int64_t)>& weight)
{
    LaneOrderProduct product;
    product.depth = depth;
    product.width = width;
    product.lanes = ConvolutionRows::hasAvx512() ? 16 : 8;
    product.packed.assign(size_t(product.vectors() * depth * product.lanes), 0.0f);
    for (int64_t k = 0; k < depth; ++k)
        for (int64_t o = 0; o < width; ++o)
            product.packed[size_t((o / product.lanes * depth + k) * product.lanes + o % product.lanes)] = weight(k, o);
    return product;
}

void LaneOrderProduct::run(const float* x, int64_t rows, int64_t rowStride, float* out, int64_t outStride) const
{
    if (lanes == 16)
        runAvx512(*this, x, rows, rowStride, out, outStride);
    else
        runAvx2(*this, x, rows, rowStride, out, outStride);
}

}
