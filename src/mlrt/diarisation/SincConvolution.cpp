#include "SincConvolution.h"

#include "DiarisationLayers.h"

#include <algorithm>

namespace mlrt::SincConvolution {

namespace {

// Folded taps per filter, rounded up to whole vectors of ggml's tiled product.
int64_t foldedLength(int64_t width)
{
    return (width / 2 + 1 + 15) / 16 * 16;
}

// dst [folded length, steps, 2]: for every step, the sums of the samples mirrored about the window's
// centre (the centre sample last, zeros after), then their differences (zeros from the centre on).
void foldColumns(ggml_tensor* dst, int ith, int nth, void* userdata)
{
    const ggml_tensor* x = dst->src[0];
    const int64_t width = dst->src[1]->ne[0];
    const int64_t half = width / 2;
    const int64_t stride = reinterpret_cast<intptr_t>(userdata);
    const int64_t length = dst->ne[0];
    const auto* samples = static_cast<const float*>(x->data);
    for (int64_t t = ith; t < dst->ne[1]; t += nth) {
        const float* window = samples + t * stride;
        auto* sums = reinterpret_cast<float*>(static_cast<char*>(dst->data) + t * dst->nb[1]);
        auto* differences = reinterpret_cast<float*>(static_cast<char*>(dst->data) + t * dst->nb[1] + dst->nb[2]);
        for (int64_t k = 0; k < half; ++k) {
            sums[k] = window[k] + window[width - 1 - k];
            differences[k] = window[k] - window[width - 1 - k];
        }
        sums[half] = window[half];
        std::fill(sums + half + 1, sums + length, 0.0f);
        std::fill(differences + half, differences + length, 0.0f);
    }
}

// Filters [first, first + count) with their first `taps` values, zero-padded to the folded length.
ggml_tensor* foldedFilters(ggml_context* ctx, ggml_tensor* filters, int64_t first, int64_t count, int64_t taps)
{
    ggml_tensor* view = ggml_view_2d(ctx, filters, taps, count, filters->nb[2], size_t(first) * filters->nb[2]);
    return ggml_pad(ctx, ggml_cont(ctx, view), int(foldedLength(filters->ne[0]) - taps), 0, 0, 0);
}

}

bool folds(const ggml_tensor* filters)
{
    const int64_t width = filters->ne[0];
    const int64_t count = filters->ne[2];
    if (width % 2 == 0 || count % 2 != 0 || filters->ne[1] != 1 || filters->type != GGML_TYPE_F32 || !filters->data)
        return false;
    const auto* values = static_cast<const float*>(filters->data);
    for (int64_t f = 0; f < count; ++f) {
        const float* w = values + f * width;
        const float sign = f < count / 2 ? 1.0f : -1.0f;
        for (int64_t k = 0; k <= width / 2; ++k)
            if (w[k] != sign * w[width - 1 - k])
                return false;
    }
    return true;
}

ggml_tensor* apply(ggml_context* ctx, ggml_tensor* x, ggml_tensor* filters, int stride)
{
    if (!folds(filters))
        return DiarisationLayers::conv1d(ctx, x, filters, stride);
    const int64_t width = filters->ne[0];
    const int64_t half = filters->ne[2] / 2;
    const int64_t steps = (x->ne[0] - width) / stride + 1;
    ggml_tensor* args[] = {x, filters};
    ggml_tensor* columns = ggml_custom_4d(ctx, GGML_TYPE_F32, foldedLength(width), steps, 2, 1, args, 2, foldColumns,
                                          GGML_N_TASKS_MAX, reinterpret_cast<void*>(intptr_t(stride)));
    ggml_tensor* kernels = ggml_concat(ctx, foldedFilters(ctx, filters, 0, half, width / 2 + 1),
                                       foldedFilters(ctx, filters, half, half, width / 2), 2);
    // [half, steps, 2] to [steps, half, 2], which is [steps, count] with the even filters first.
    ggml_tensor* product = DiarisationLayers::transposed(ctx, ggml_mul_mat(ctx, kernels, columns));
    return ggml_reshape_3d(ctx, product, steps, 2 * half, 1);
}

}
