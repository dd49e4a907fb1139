/*
 * Packs a weight matrix into panels of whole vectors and starts a product on the kernel that reads
 * that layout. make lays out panelStarts and sizes packed before copying weights, because panels()
 * and columnsOf are worked out from those two. run follows the lanes fixed at packing, so layout
 * and kernel agree.
 */
#include "DenseLayer.h"

#include "ConvolutionRows.h"

#include <algorithm>

namespace mlrt {

namespace {

// Four vectors of columns per panel: the kernels hold a few rows of four vectors in registers.
constexpr int64_t panelVectors = 4;

}

DenseLayer DenseLayer::make(int64_t depth, int64_t width, const std::function<float(int64_t, int64_t)>& weight, const float* bias,
                            float slope, int64_t lanes)
{
    DenseLayer layer;
    layer.depth = depth;
    layer.width = width;
    layer.slope = slope;
    layer.bias.assign(size_t(width), 0.0f);
    if (bias)
        std::copy(bias, bias + width, layer.bias.begin());
    layer.lanes = lanes != 0 ? lanes : ConvolutionRows::hasAvx512() ? 16 : 8;
    layer.panelWidth = panelVectors * layer.lanes;
    int64_t start = 0;
    for (int64_t column = 0; column < width; column += layer.panelWidth) {
        layer.panelStarts.push_back(start);
        // The last panel rounds up to whole vectors: at 16 lanes, a width of 100 gives panels of
        // 64 and 48 columns, the final 12 being zeros.
        const int64_t columns = std::min(layer.panelWidth, (width - column + layer.lanes - 1) / layer.lanes * layer.lanes);
        start += columns * depth;
    }
    layer.packed.assign(size_t(start), 0.0f);
    for (int64_t p = 0; p < layer.panels(); ++p) {
        const int64_t columns = layer.columnsOf(p);
        float* panel = layer.packed.data() + layer.panelStarts[size_t(p)];
        for (int64_t k = 0; k < depth; ++k)
            for (int64_t j = 0; j < columns; ++j) {
                const int64_t n = p * layer.panelWidth + j;
                panel[k * columns + j] = n < width ? weight(k, n) : 0.0f;
            }
    }
    return layer;
}

int64_t DenseLayer::columnsOf(int64_t panel) const
{
    // Width is the distance to the next start divided by depth, so depth must not be zero.
    const int64_t next = panel + 1 < panels() ? panelStarts[size_t(panel + 1)] : int64_t(packed.size());
    return (next - panelStarts[size_t(panel)]) / depth;
}

void DenseProduct::run(int ith, int nth) const
{
    if (layer->lanes == 16)
        runAvx512(*this, ith, nth);
    else
        runAvx2(*this, ith, nth);
}

}
