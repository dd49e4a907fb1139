/*
 * Turns a 3×3 kernel into packed Winograd weights and later runs convolutions with them; the lane
 * count chosen while packing also selects the vector code in run, as the two layouts differ.
 */
#include "WinogradConvolution.h"

#include "ConvolutionRows.h"

#include <cstddef>

namespace mlrt {

WinogradKernel WinogradKernel::make(const float* kernel, int64_t in, int64_t out, int64_t lanes)
{
    WinogradKernel result;
    result.in = in;
    result.out = out;
    // An explicit 16 bypasses the processor check, so the caller must know that AVX-512 is
    // available.
    result.lanes = lanes != 0 ? lanes : ConvolutionRows::hasAvx512() ? 16 : 8;
    result.block = result.lanes == 16 ? 8 : 4;
    result.packed.assign(std::size_t(16 * in * out), 0.0f);
    static constexpr double g[4][3] = {{1, 0, 0}, {0.5, 0.5, 0.5}, {0.5, -0.5, 0.5}, {0, 0, 1}};
    const int64_t blocks = out / result.block;
    for (int64_t o = 0; o < out; ++o)
        for (int64_t i = 0; i < in; ++i) {
            const float* k = kernel + (o * in + i) * 9;  // [ky][kx]
            // G g, then (G g) Gᵀ.
            double rows[4][3];
            for (int64_t a = 0; a < 4; ++a)
                for (int64_t x = 0; x < 3; ++x)
                    rows[a][x] = g[a][0] * k[x] + g[a][1] * k[3 + x] + g[a][2] * k[6 + x];
            for (int64_t a = 0; a < 4; ++a)
                for (int64_t b = 0; b < 4; ++b) {
                    const int64_t e = a * 4 + b;
                    // Product e is outermost, then the output block, the input channel and the
                    // place within the block. With block = 4, out = 8 and in = 2, e = 3, o = 5, i
                    // = 1 gives ((3 * 2 + 1) * 2 + 1) * 4 + 1 = 61.
                    const int64_t at = ((e * blocks + o / result.block) * in + i) * result.block + o % result.block;
                    result.packed[std::size_t(at)] = float(rows[a][0] * g[b][0] + rows[a][1] * g[b][1] + rows[a][2] * g[b][2]);
                }
        }
    return result;
}

void WinogradRows::run(int ith, int nth) const
{
    if (kernel->lanes == 16)
        runAvx512(*this, ith, nth);
    else
        runAvx2(*this, ith, nth);
}

}
