#include "KokoroConvolutions.h"

#include "KokoroDirectConvolution.h"

#include <algorithm>
#include <cstdint>

namespace mlrt::KokoroConvolutions {

namespace {

// dst [out, kept] from columns [out * width, length] (each input frame times every tap, tap-major):
// input frame m's tap j lands on output frame m stride + j - padding, and the overlapping taps add.
// The stride and padding ride in the user pointer, the bias (src 1) is optional. Threads take frames.
void overlapTaps(ggml_tensor* dst, int ith, int nth, void* userdata)
{
    const auto geometry = reinterpret_cast<intptr_t>(userdata);
    const int64_t stride = geometry & 0xffff;
    const int64_t padding = geometry >> 16;
    const ggml_tensor* columns = dst->src[0];
    const auto* bias = dst->src[1] ? static_cast<const float*>(dst->src[1]->data) : nullptr;
    const int64_t out = dst->ne[0];
    const int64_t blocks = columns->ne[0] / out / stride;
    const int64_t share = (dst->ne[1] + nth - 1) / nth;
    for (int64_t kept = share * ith; kept < std::min(dst->ne[1], share * (ith + 1)); ++kept) {
        auto* y = reinterpret_cast<float*>(static_cast<char*>(dst->data) + kept * dst->nb[1]);
        for (int64_t c = 0; c < out; ++c)
            y[c] = bias ? bias[c] : 0.0f;
        const int64_t q = kept + padding;
        for (int64_t b = 0; b < blocks; ++b) {
            const int64_t m = q / stride - b;
            if (m < 0 || m >= columns->ne[1])
                continue;
            const auto* taps = reinterpret_cast<const float*>(static_cast<const char*>(columns->data) + m * columns->nb[1])
                               + (b * stride + q % stride) * out;
            for (int64_t c = 0; c < out; ++c)
                y[c] += taps[c];
        }
    }
}

}

ggml_tensor* paddedConv1d(ggml_context* ctx, const Weights& weights, ggml_tensor* padded, const std::string& name, int dilation,
                          ggml_tensor* residual)
{
    return KokoroDirectConvolution::apply(ctx, padded, weights.get(name + ".weight"), weights.get(name + ".bias"), residual, dilation);
}

ggml_tensor* transposedConv1d(ggml_context* ctx, const Weights& weights, ggml_tensor* x, const std::string& name, int stride,
                              int padding)
{
    ggml_tensor* kernel = weights.get(name + ".weight");  // [width, out, in]
    const int64_t width = kernel->ne[0];
    const int64_t out = kernel->ne[1];
    const int64_t length = x->ne[1];
    // Every input frame times the kernel gives width output frames: columns [out * width, time],
    // ordered tap-major.
    ggml_tensor* matrix = ggml_cont(ctx, ggml_permute(ctx, kernel, 2, 1, 0, 3));  // [in, out, width]
    ggml_tensor* columns = ggml_mul_mat(ctx, ggml_reshape_2d(ctx, matrix, matrix->ne[0], out * width), x);
    const int64_t kept = stride * (length + width / stride - 1) - 2 * padding;
    ggml_tensor* args[] = {columns, weights.get(name + ".bias")};
    return ggml_custom_4d(ctx, GGML_TYPE_F32, out, kept, 1, 1, args, args[1] ? 2 : 1, overlapTaps, GGML_N_TASKS_MAX,
                          reinterpret_cast<void*>(intptr_t(stride) | intptr_t(padding) << 16));
}

}
