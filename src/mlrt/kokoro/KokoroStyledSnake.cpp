#include "KokoroStyledSnake.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace mlrt::KokoroStyledSnake {

namespace {

constexpr double instanceNormEpsilon = 1e-5;
constexpr int64_t statisticsBlock = 64;

// Rows [first, last) of count for thread ith of nth.
std::pair<int64_t, int64_t> share(int64_t count, int ith, int nth)
{
    const int64_t step = (count + nth - 1) / nth;
    return {std::min(count, step * ith), std::min(count, step * (ith + 1))};
}

const float* row(const ggml_tensor* x, int64_t t)
{
    return reinterpret_cast<const float*>(static_cast<const char*>(x->data) + t * x->nb[1]);
}

// dst [2, channels]: each channel's mean and 1 / standard deviation over time. Threads take channels.
void statistics(ggml_tensor* dst, int ith, int nth, void*)
{
    const ggml_tensor* x = dst->src[0];
    const auto [first, last] = share(x->ne[0], ith, nth);
    if (first >= last)
        return;
    const auto width = size_t(last - first);
    std::vector<double> sums(width), squares(width);
    // Blocks of frames summed in float, which vectorises, then added up in double.
    std::vector<float> blockSums(width), blockSquares(width);
    for (int64_t start = 0; start < x->ne[1]; start += statisticsBlock) {
        std::fill(blockSums.begin(), blockSums.end(), 0.0f);
        std::fill(blockSquares.begin(), blockSquares.end(), 0.0f);
        for (int64_t t = start; t < std::min(x->ne[1], start + statisticsBlock); ++t) {
            const float* values = row(x, t) + first;
            for (size_t c = 0; c < width; ++c) {
                blockSums[c] += values[c];
                blockSquares[c] += values[c] * values[c];
            }
        }
        for (size_t c = 0; c < width; ++c) {
            sums[c] += blockSums[c];
            squares[c] += blockSquares[c];
        }
    }
    auto* out = static_cast<float*>(dst->data);
    const auto count = double(x->ne[1]);
    for (int64_t c = first; c < last; ++c) {
        const double mean = sums[size_t(c - first)] / count;
        const double variance = std::max(0.0, squares[size_t(c - first)] / count - mean * mean);
        out[2 * c] = float(mean);
        out[2 * c + 1] = float(1.0 / std::sqrt(variance + instanceNormEpsilon));
    }
}

// dst [channels, time + 2 padding] from x, its statistics, the modulation, alpha and the optional
// scale and shift (src 0 to 5). Threads take output frames.
void styledSnake(ggml_tensor* dst, int ith, int nth, void* userdata)
{
    const ggml_tensor* x = dst->src[0];
    const auto* stats = static_cast<const float*>(dst->src[1]->data);
    const auto* modulation = static_cast<const float*>(dst->src[2]->data);
    const auto* alpha = static_cast<const float*>(dst->src[3]->data);
    const auto* scale = dst->src[4] ? static_cast<const float*>(dst->src[4]->data) : nullptr;
    const auto* shift = dst->src[5] ? static_cast<const float*>(dst->src[5]->data) : nullptr;
    const auto padding = reinterpret_cast<intptr_t>(userdata);
    const int64_t channels = x->ne[0];
    // y = factor x + offset per channel, folding the norm, its affine parameters and the style.
    std::vector<float> factor(static_cast<size_t>(channels));
    std::vector<float> offset(static_cast<size_t>(channels));
    for (int64_t c = 0; c < channels; ++c) {
        const float gain = 1.0f + modulation[c];
        const float s = scale ? scale[c] : 1.0f;
        const float h = shift ? shift[c] : 0.0f;
        factor[size_t(c)] = stats[2 * c + 1] * s * gain;
        offset[size_t(c)] = (h - stats[2 * c] * stats[2 * c + 1] * s) * gain + modulation[channels + c];
    }
    const auto [first, last] = share(dst->ne[1], ith, nth);
    for (int64_t r = first; r < last; ++r) {
        auto* out = reinterpret_cast<float*>(static_cast<char*>(dst->data) + r * dst->nb[1]);
        const int64_t t = r - padding;
        if (t < 0 || t >= x->ne[1]) {
            std::fill_n(out, channels, 0.0f);
            continue;
        }
        const float* in = row(x, t);
        for (int64_t c = 0; c < channels; ++c) {
            const float y = in[c] * factor[size_t(c)] + offset[size_t(c)];
            const float wave = std::sin(alpha[c] * y);
            out[c] = y + wave * wave / alpha[c];
        }
    }
}

}

ggml_tensor* apply(ggml_context* ctx, ggml_tensor* x, ggml_tensor* modulation, ggml_tensor* scale, ggml_tensor* shift,
                   ggml_tensor* alpha, int64_t padding)
{
    ggml_tensor* statisticsArgs[] = {x};
    ggml_tensor* stats = ggml_custom_4d(ctx, GGML_TYPE_F32, 2, x->ne[0], 1, 1, statisticsArgs, 1, statistics, GGML_N_TASKS_MAX, nullptr);
    ggml_tensor* args[] = {x, stats, modulation, alpha, scale, shift};
    // The padding rides in the user pointer: the op keeps no other state.
    return ggml_custom_4d(ctx, GGML_TYPE_F32, x->ne[0], x->ne[1] + 2 * padding, 1, 1, args, scale ? 6 : 4, styledSnake,
                          GGML_N_TASKS_MAX, reinterpret_cast<void*>(intptr_t(padding)));
}

}
