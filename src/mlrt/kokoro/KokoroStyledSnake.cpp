#include "KokoroStyledSnake.h"

#include "KokoroSnakeKernels.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace mlrt::KokoroStyledSnake {

namespace {

constexpr double instanceNormEpsilon = 1e-5;
// Frames per partial sum. Threads take whole slices and the slices are added up in order, so the
// statistics do not depend on the thread count.
constexpr int64_t sliceFrames = 1024;

// Items [first, last) of count for thread ith of nth.
std::pair<int64_t, int64_t> share(int64_t count, int ith, int nth)
{
    return {count * ith / nth, count * (ith + 1) / nth};
}

const float* row(const ggml_tensor* x, int64_t t)
{
    return reinterpret_cast<const float*>(static_cast<const char*>(x->data) + t * x->nb[1]);
}

// dst [2 channels, slices] of doubles: each slice of frames' channel sums, then its sums of squares.
// Threads take runs of slices, each reading whole frames in order.
void partialSums(ggml_tensor* dst, int ith, int nth, void*)
{
    const ggml_tensor* x = dst->src[0];
    const int64_t channels = x->ne[0];
    const KokoroSnakeKernels& kernels = KokoroSnakeKernels::native();
    const auto [first, last] = share(dst->ne[1], ith, nth);
    for (int64_t s = first; s < last; ++s) {
        auto* sums = reinterpret_cast<double*>(static_cast<char*>(dst->data) + s * dst->nb[1]);
        std::fill_n(sums, 2 * channels, 0.0);
        kernels.sums(row(x, 0), int64_t(x->nb[1] / sizeof(float)), channels, s * sliceFrames,
                     std::min(x->ne[1], (s + 1) * sliceFrames), sums, sums + channels);
    }
}

// Per channel, y = factor x + offset folds the norm, its affine parameters and the style.
struct Folded {
    std::vector<float> factor, offset, alpha, inverseAlpha;
};

// From styledSnake's sources: x, the partial sums, the modulation, alpha and the optional scale and
// shift (src 0 to 5).
Folded fold(const ggml_tensor* dst)
{
    const ggml_tensor* x = dst->src[0];
    const ggml_tensor* partials = dst->src[1];
    const auto* modulation = static_cast<const float*>(dst->src[2]->data);
    const auto* alpha = static_cast<const float*>(dst->src[3]->data);
    const auto* scale = dst->src[4] ? static_cast<const float*>(dst->src[4]->data) : nullptr;
    const auto* shift = dst->src[5] ? static_cast<const float*>(dst->src[5]->data) : nullptr;
    const auto channels = size_t(x->ne[0]);
    std::vector<double> sums(2 * channels, 0.0);
    for (int64_t s = 0; s < partials->ne[1]; ++s) {
        const auto* slice = reinterpret_cast<const double*>(static_cast<const char*>(partials->data) + s * partials->nb[1]);
        for (size_t i = 0; i < 2 * channels; ++i)
            sums[i] += slice[i];
    }
    Folded folded{std::vector<float>(channels), std::vector<float>(channels), std::vector<float>(alpha, alpha + channels),
                  std::vector<float>(channels)};
    const auto count = double(x->ne[1]);
    for (size_t c = 0; c < channels; ++c) {
        const double mean = sums[c] / count;
        const double variance = std::max(0.0, sums[channels + c] / count - mean * mean);
        const auto inverseDeviation = float(1.0 / std::sqrt(variance + instanceNormEpsilon));
        const float gain = 1.0f + modulation[c];
        const float s = scale ? scale[c] : 1.0f;
        const float h = shift ? shift[c] : 0.0f;
        folded.factor[c] = inverseDeviation * s * gain;
        folded.offset[c] = (h - float(mean) * inverseDeviation * s) * gain + modulation[channels + c];
        folded.inverseAlpha[c] = 1.0f / alpha[c];
    }
    return folded;
}

// dst [channels, time + 2 padding] from x and what fold() reads. Threads take output frames.
void styledSnake(ggml_tensor* dst, int ith, int nth, void* userdata)
{
    const ggml_tensor* x = dst->src[0];
    const auto padding = reinterpret_cast<intptr_t>(userdata);
    const int64_t channels = x->ne[0];
    const Folded f = fold(dst);
    const KokoroSnakeKernels& kernels = KokoroSnakeKernels::native();
    const auto [first, last] = share(dst->ne[1], ith, nth);
    for (int64_t r = first; r < last; ++r) {
        auto* out = reinterpret_cast<float*>(static_cast<char*>(dst->data) + r * dst->nb[1]);
        const int64_t t = r - padding;
        if (t < 0 || t >= x->ne[1])
            std::fill_n(out, channels, 0.0f);
        else
            kernels.snake(row(x, t), out, channels, f.factor.data(), f.offset.data(), f.alpha.data(), f.inverseAlpha.data());
    }
}

}

ggml_tensor* apply(ggml_context* ctx, ggml_tensor* x, ggml_tensor* modulation, ggml_tensor* scale, ggml_tensor* shift,
                   ggml_tensor* alpha, int64_t padding)
{
    ggml_tensor* sumArgs[] = {x};
    const int64_t slices = std::max<int64_t>(1, (x->ne[1] + sliceFrames - 1) / sliceFrames);
    ggml_tensor* partials = ggml_custom_4d(ctx, GGML_TYPE_F64, 2 * x->ne[0], slices, 1, 1, sumArgs, 1, partialSums, GGML_N_TASKS_MAX, nullptr);
    ggml_tensor* args[] = {x, partials, modulation, alpha, scale, shift};
    // The padding rides in the user pointer: the op keeps no other state.
    return ggml_custom_4d(ctx, GGML_TYPE_F32, x->ne[0], x->ne[1] + 2 * padding, 1, 1, args, scale ? 6 : 4, styledSnake,
                          GGML_N_TASKS_MAX, reinterpret_cast<void*>(intptr_t(padding)));
}

}
