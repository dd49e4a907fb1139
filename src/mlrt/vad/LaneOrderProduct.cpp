/*
 * Packs the weights for one vector width and sends a product to the kernel of that width. make
 * asks the processor and the loaded ggml variant and stores both answers; run then only branches
 * on the stored lanes, so a product has to come from make before it is run.
 */
#include "LaneOrderKernel.h"

#include "mlrt/CpuBackend.h"
#include "mlrt/diarisation/ConvolutionRows.h"

#include <cmath>

namespace mlrt {

namespace {

// One lane at a time, for processors the vector kernels cannot run on.
struct PlainLanes {
    using type = float;
    static constexpr int64_t lanes = 1;
    static type set1(float v) { return v; }
    static type load(const float* p) { return *p; }
    static void storeAligned(float* p, type v) { *p = v; }
    // std::fma rounds once, as the vector instructions do; a separate multiply and add would round
    // twice and could give another sum.
    static type fma(type a, type b, type c) { return std::fma(a, b, c); }
    static type add(type a, type b) { return a + b; }
};

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}

// The variant ggml loaded may be narrower than the processor, when one is chosen by name.
int64_t loadedGgmlLanes()
{
    const std::vector<std::string>& features = CpuBackend::required().features();
    return std::find(features.begin(), features.end(), "AVX512") != features.end() ? 16 : 8;
}

}

LaneOrderProduct LaneOrderProduct::make(int64_t depth, int64_t width, const std::function<float(int64_t, int64_t)>& weight)
{
    LaneOrderProduct product;
    product.depth = depth;
    product.width = width;
    product.ggmlLanes = loadedGgmlLanes();
    product.lanes = ConvolutionRows::hasAvx512() ? 16 : hasAvx2() ? 8 : 1;
    // vectors() divides by lanes, so lanes must be set before this line.
    product.packed.assign(size_t(product.vectors() * depth * product.lanes), 0.0f);
    // Column o goes to vector o / lanes, lane o % lanes: with 8 lanes and depth 128, weight(3, 10)
    // lands at (1 * 128 + 3) * 8 + 2 = 1050.
    for (int64_t k = 0; k < depth; ++k)
        for (int64_t o = 0; o < width; ++o)
            product.packed[size_t((o / product.lanes * depth + k) * product.lanes + o % product.lanes)] = weight(k, o);
    return product;
}

void LaneOrderProduct::run(const float* x, int64_t rows, int64_t rowStride, float* out, int64_t outStride) const
{
    if (lanes == 16)
        runAvx512(*this, x, rows, rowStride, out, outStride);
    else if (lanes == 8)
        runAvx2(*this, x, rows, rowStride, out, outStride);
    else
        laneOrderProduct<PlainLanes>(*this, x, rows, rowStride, out, outStride);
}

}
