#pragma once

#include "TaskClaims.h"

#include <cstdint>
#include <vector>

namespace mlrt {

// A 3×3 convolution with stride 1 and "same" padding as Winograd's F(2×2, 3×3): each 2×2 block of
// outputs comes from a 4×4 block of inputs through 16 products over the input channels instead of 36,
// with only additions around them.

// The kernel [3, 3, in, out] transformed (G g Gᵀ) and packed for the products: [16][out / block][in][block],
// block being the output channels one product keeps in registers (8 with 16-lane vectors, 4 with 8).
struct WinogradKernel {
    int64_t in = 0;
    int64_t out = 0;
    int64_t lanes = 0;
    int64_t block = 0;
    std::vector<float> packed;

    // Packed for the widest vectors the processor has unless lanes says 8 or 16; out a multiple of 8.
    static WinogradKernel make(const float* kernel, int64_t in, int64_t out, int64_t lanes = 0);
};

// One convolution: input [width, height, in channels], output [width, height, out channels] plus bias,
// plus residual (same shape) when given, clamped at zero when rectify.
struct WinogradRows {
    const float* input = nullptr;
    int64_t width = 0;
    int64_t height = 0;
    const WinogradKernel* kernel = nullptr;
    const float* bias = nullptr;
    float* out = nullptr;
    const float* residual = nullptr;
    bool rectify = false;
    // Shares the tasks out as the threads come for them; without, each thread takes a fixed even run.
    TaskClaims* claims = nullptr;

    // Task ith of nth, with the vectors the kernel was packed for. The products add in the order of the
    // input channels and the transforms are the same additions, so both give identical results.
    void run(int ith, int nth) const;
    static void runAvx2(const WinogradRows& rows, int ith, int nth);
    static void runAvx512(const WinogradRows& rows, int ith, int nth);
};

// One Winograd convolution of a graph: its kernel and the claims its threads share its tasks by, which
// belong to the graph (graphs that run at the same time share kernels but not claims).
struct WinogradNode {
    const WinogradKernel* kernel = nullptr;
    TaskClaims claims;

    explicit WinogradNode(const WinogradKernel& kernel_) : kernel(&kernel_) {}
};

}
