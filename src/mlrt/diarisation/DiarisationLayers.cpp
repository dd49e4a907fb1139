#include "DiarisationLayers.h"

#include "ConvolutionRows.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace mlrt::DiarisationLayers {

namespace {

float sigmoid(float x)
{
    return 1.0f / (1.0f + std::exp(-x));
}

// The recurrence is a chain of small matrix-vector products, too short for a ggml operation each: eight
// lanes of fused multiply-adds (the instruction set ggml itself is built for), the tail one by one.
__attribute__((target("avx2,fma"))) float dot(const float* a, const float* b, int64_t n)
{
    __m256 sum0 = _mm256_setzero_ps();
    __m256 sum1 = _mm256_setzero_ps();
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        sum0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), sum0);
        sum1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), sum1);
    }
    const __m256 sum = _mm256_add_ps(sum0, sum1);
    __m128 half = _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1));
    half = _mm_add_ps(half, _mm_movehl_ps(half, half));
    half = _mm_add_ss(half, _mm_shuffle_ps(half, half, 1));
    float total = _mm_cvtss_f32(half);
    for (; i < n; ++i)
        total += a[i] * b[i];
    return total;
}

// One task per direction and batch item: the recurrence over all time steps of that sequence.
void lstmRecurrence(ggml_tensor* dst, int ith, int nth, void*)
{
    const int64_t hidden = dst->ne[0] / 2;
    const int64_t steps = dst->ne[1];
    const int64_t batch = dst->ne[2];
    std::vector<float> h(size_t(hidden), 0.0f);
    std::vector<float> c(size_t(hidden), 0.0f);
    std::vector<float> gates(size_t(4 * hidden));
    for (int64_t task = ith; task < 2 * batch; task += nth) {
        const int direction = int(task % 2);
        const int64_t item = task / 2;
        const ggml_tensor* input = dst->src[direction];
        const ggml_tensor* recurrent = dst->src[2 + direction];
        const auto* weights = static_cast<const float*>(recurrent->data);
        std::fill(h.begin(), h.end(), 0.0f);
        std::fill(c.begin(), c.end(), 0.0f);
        for (int64_t s = 0; s < steps; ++s) {
            const int64_t t = direction == 0 ? s : steps - 1 - s;
            const auto* in = reinterpret_cast<const float*>(static_cast<const char*>(input->data) + t * input->nb[1] +
                                                            item * input->nb[2]);
            for (int64_t r = 0; r < 4 * hidden; ++r)
                gates[size_t(r)] = in[r] + dot(weights + r * hidden, h.data(), hidden);
            auto* out = reinterpret_cast<float*>(static_cast<char*>(dst->data) + t * dst->nb[1] + item * dst->nb[2]) +
                        direction * hidden;
            for (int64_t j = 0; j < hidden; ++j) {
                const float i = sigmoid(gates[size_t(j)]);
                const float f = sigmoid(gates[size_t(hidden + j)]);
                const float g = std::tanh(gates[size_t(2 * hidden + j)]);
                const float o = sigmoid(gates[size_t(3 * hidden + j)]);
                c[size_t(j)] = f * c[size_t(j)] + i * g;
                h[size_t(j)] = o * std::tanh(c[size_t(j)]);
                out[j] = h[size_t(j)];
            }
        }
    }
}

// PyTorch's linear interpolation without corner alignment.
std::vector<float> resampled(const float* weights, int64_t frames, int64_t steps)
{
    std::vector<float> out(static_cast<size_t>(steps));
    if (frames == steps) {
        std::copy(weights, weights + steps, out.begin());
        return out;
    }
    const float scale = float(frames) / float(steps);
    for (int64_t t = 0; t < steps; ++t) {
        const float source = std::max(scale * (float(t) + 0.5f) - 0.5f, 0.0f);
        const int64_t left = std::min(int64_t(source), frames - 1);
        const int64_t right = left < frames - 1 ? left + 1 : left;
        const float lambda = source - float(left);
        out[size_t(t)] = (1.0f - lambda) * weights[left] + lambda * weights[right];
    }
    return out;
}

void statistics(ggml_tensor* dst, int ith, int nth, void*)
{
    const ggml_tensor* x = dst->src[0];
    const ggml_tensor* w = dst->src[1];
    const int64_t steps = x->ne[0];
    const int64_t rows = x->ne[1];
    const int64_t batch = x->ne[2];
    for (int64_t item = 0; item < batch; ++item) {
        const std::vector<float> weights =
            resampled(reinterpret_cast<const float*>(static_cast<const char*>(w->data) + item * w->nb[1]), w->ne[0], steps);
        double v1 = 0.0;
        double v2 = 0.0;
        for (int64_t t = 0; t < steps; ++t) {
            v1 += weights[t];
            v2 += double(weights[t]) * weights[t];
        }
        auto* out = reinterpret_cast<float*>(static_cast<char*>(dst->data) + item * dst->nb[1]);
        for (int64_t r = ith; r < rows; r += nth) {
            const auto* values = reinterpret_cast<const float*>(static_cast<const char*>(x->data) + r * x->nb[1] +
                                                                item * x->nb[2]);
            if (v1 == 0.0) {
                out[r] = 0.0f;
                out[rows + r] = 0.0f;
                continue;
            }
            double sum = 0.0;
            for (int64_t t = 0; t < steps; ++t)
                sum += double(values[t]) * weights[t];
            const double mean = sum / v1;
            double spread = 0.0;
            for (int64_t t = 0; t < steps; ++t)
                spread += (values[t] - mean) * (values[t] - mean) * weights[t];
            const double denominator = v1 - v2 / v1;
            out[r] = float(mean);
            out[rows + r] = denominator > 0.0 ? float(std::sqrt(spread / denominator)) : 0.0f;
        }
    }
}

// Sources: the input, kernel, bias and, when there is one, the residual. Stride 2 is the only one that
// shrinks the output (a single pixel comes out the same at either).
void convolveWith(ggml_tensor* dst, int ith, int nth, bool rectify)
{
    const ggml_tensor* x = dst->src[0];
    const int64_t stride = x->ne[0] == dst->ne[0] && x->ne[1] == dst->ne[1] ? 1 : 2;
    const ggml_tensor* kernel = dst->src[1];
    const ggml_tensor* residual = dst->src[3];
    const ConvolutionRows rows{static_cast<const float*>(x->data), x->ne[0], x->ne[1], x->ne[2], stride,
                               static_cast<const float*>(kernel->data),
                               static_cast<const float*>(dst->src[2]->data), kernel->ne[0], static_cast<float*>(dst->data),
                               dst->ne[0], dst->ne[1], dst->ne[2],
                               residual ? static_cast<const float*>(residual->data) : nullptr, rectify};
    if (ConvolutionRows::hasAvx512())
        ConvolutionRows::convolveAvx512(rows, ith, nth);
    else
        ConvolutionRows::convolveAvx2(rows, ith, nth);
}

void convolve(ggml_tensor* dst, int ith, int nth, void*)
{
    convolveWith(dst, ith, nth, false);
}

void convolveRectified(ggml_tensor* dst, int ith, int nth, void*)
{
    convolveWith(dst, ith, nth, true);
}

void logSoftmaxRows(ggml_tensor* dst, int ith, int nth, void*)
{
    const ggml_tensor* x = dst->src[0];
    const int64_t width = x->ne[0];
    const int64_t rows = ggml_nrows(x);
    for (int64_t r = ith; r < rows; r += nth) {
        const auto* in = static_cast<const float*>(x->data) + r * width;
        auto* out = static_cast<float*>(dst->data) + r * width;
        float peak = in[0];
        for (int64_t i = 1; i < width; ++i)
            peak = std::max(peak, in[i]);
        double sum = 0.0;
        for (int64_t i = 0; i < width; ++i)
            sum += std::exp(double(in[i] - peak));
        const float offset = peak + float(std::log(sum));
        for (int64_t i = 0; i < width; ++i)
            out[i] = in[i] - offset;
    }
}

}

ggml_tensor* conv1d(ggml_context* ctx, ggml_tensor* x, ggml_tensor* kernel, int stride)
{
    ggml_tensor* columns = ggml_im2col(ctx, kernel, x, stride, 0, 0, 0, 1, 0, false, GGML_TYPE_F32);  // [in*width, time, batch]
    ggml_tensor* result = ggml_mul_mat(ctx, ggml_reshape_2d(ctx, columns, columns->ne[0], columns->ne[1] * columns->ne[2]),
                                       ggml_reshape_2d(ctx, kernel, kernel->ne[0] * kernel->ne[1], kernel->ne[2]));
    return ggml_reshape_3d(ctx, result, columns->ne[1], kernel->ne[2], columns->ne[2]);
}

ggml_tensor* conv2d(ggml_context* ctx, ggml_tensor* x, ggml_tensor* kernel, ggml_tensor* bias, int stride, ggml_tensor* residual,
                    bool rectify)
{
    const int64_t size = kernel->ne[0];
    const int64_t padding = size / 2;
    const int64_t outWidth = (x->ne[0] + 2 * padding - size) / stride + 1;
    const int64_t outHeight = (x->ne[1] + 2 * padding - size) / stride + 1;
    ggml_tensor* args[] = {ggml_is_contiguous(x) ? x : ggml_cont(ctx, x), kernel, bias,
                           residual && !ggml_is_contiguous(residual) ? ggml_cont(ctx, residual) : residual};
    return ggml_custom_4d(ctx, GGML_TYPE_F32, outWidth, outHeight, kernel->ne[3], 1, args, residual ? 4 : 3,
                          rectify ? convolveRectified : convolve, GGML_N_TASKS_MAX, nullptr);
}

ggml_tensor* instanceNorm(ggml_context* ctx, ggml_tensor* x, ggml_tensor* weight, ggml_tensor* bias)
{
    ggml_tensor* y = ggml_norm(ctx, x, 1e-5f);
    y = ggml_mul(ctx, y, ggml_reshape_2d(ctx, weight, 1, weight->ne[0]));
    return ggml_add(ctx, y, ggml_reshape_2d(ctx, bias, 1, bias->ne[0]));
}

ggml_tensor* bidirectionalLstm(ggml_context* ctx, ggml_tensor* x, ggml_tensor* const inputWeights[2],
                               ggml_tensor* const recurrentWeights[2], ggml_tensor* const bias[2])
{
    const int64_t hidden = recurrentWeights[0]->ne[0];
    ggml_tensor* projected[2];
    for (int d = 0; d < 2; ++d)
        projected[d] = ggml_add(ctx, ggml_mul_mat(ctx, inputWeights[d], x), bias[d]);
    ggml_tensor* args[] = {projected[0], projected[1], recurrentWeights[0], recurrentWeights[1]};
    return ggml_custom_4d(ctx, GGML_TYPE_F32, 2 * hidden, x->ne[1], x->ne[2], 1, args, 4, lstmRecurrence,
                          GGML_N_TASKS_MAX, nullptr);
}

ggml_tensor* weightedStatistics(ggml_context* ctx, ggml_tensor* x, ggml_tensor* weights)
{
    ggml_tensor* args[] = {x, weights};
    return ggml_custom_4d(ctx, GGML_TYPE_F32, 2 * x->ne[1], x->ne[2], 1, 1, args, 2, statistics, GGML_N_TASKS_MAX, nullptr);
}

ggml_tensor* logSoftmax(ggml_context* ctx, ggml_tensor* x)
{
    ggml_tensor* args[] = {ggml_cont(ctx, x)};
    return ggml_custom_4d(ctx, GGML_TYPE_F32, x->ne[0], x->ne[1], x->ne[2], x->ne[3], args, 1, logSoftmaxRows,
                          GGML_N_TASKS_MAX, nullptr);
}

}
