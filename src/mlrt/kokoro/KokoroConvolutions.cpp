#include "KokoroConvolutions.h"

#include "KokoroDirectConvolution.h"
#include "KokoroLayers.h"

namespace mlrt::KokoroConvolutions {

namespace {

ggml_tensor* withBias(ggml_context* ctx, const Weights& weights, ggml_tensor* y, const std::string& name)
{
    ggml_tensor* bias = weights.get(name + ".bias");
    return bias ? ggml_add(ctx, y, bias) : y;
}

}

ggml_tensor* conv1d(ggml_context* ctx, const Weights& weights, ggml_tensor* x, const std::string& name, int stride,
                    int padding, int dilation)
{
    if (stride != 1)
        return KokoroLayers::conv1d(ctx, weights, x, name, stride, padding);
    return paddedConv1d(ctx, weights, padding > 0 ? ggml_pad_ext(ctx, x, 0, 0, padding, padding, 0, 0, 0, 0) : x, name, dilation);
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
    // ordered tap-major so that each run of stride taps is a block of whole frames.
    ggml_tensor* matrix = ggml_cont(ctx, ggml_permute(ctx, kernel, 2, 1, 0, 3));  // [in, out, width]
    ggml_tensor* columns = ggml_mul_mat(ctx, ggml_reshape_2d(ctx, matrix, matrix->ne[0], out * width), x);
    const int64_t blocks = width / stride;
    ggml_tensor* full = nullptr;
    for (int64_t b = 0; b < blocks; ++b) {
        ggml_tensor* block = ggml_view_2d(ctx, columns, out * stride, length, columns->nb[1], size_t(b * stride * out) * sizeof(float));
        block = ggml_reshape_2d(ctx, ggml_cont(ctx, block), out, stride * length);
        // Block b lands b strides later; together they overlap and add.
        block = ggml_pad_ext(ctx, block, 0, 0, int(b * stride), int((blocks - 1 - b) * stride), 0, 0, 0, 0);
        full = full ? ggml_add(ctx, full, block) : block;
    }
    const int64_t kept = full->ne[1] - 2 * padding;
    ggml_tensor* trimmed = ggml_view_2d(ctx, full, out, kept, full->nb[1], size_t(padding) * full->nb[1]);
    return withBias(ctx, weights, trimmed, name);
}

}
