/*
 * Adds the diarisers' layers to a ggml graph as custom operations. The public functions only build
 * nodes: they fix the output shape, list the sources and pass small parameters or a node through
 * userdata. The static functions above them run later, once per thread with ith and nth, and write
 * separate parts of the output. Source order and userdata encoding are therefore an agreement
 * between each pair. Convolutions and dense products go on to the vector kernels, and the LSTM to
 * LstmRecurrence.
 */
#include "DiarisationLayers.h"

#include "ConvolutionRows.h"
#include "LstmRecurrence.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace mlrt::DiarisationLayers {

namespace {

constexpr int64_t productLanes = 16;

// In tiles that keep both sides' lines in cache.
void transposeTiles(ggml_tensor* dst, int ith, int nth, void*)
{
    constexpr int64_t tile = 32;
    const ggml_tensor* x = dst->src[0];
    const int64_t rows = x->ne[0];
    const int64_t columns = x->ne[1];
    const int64_t rowTiles = (rows + tile - 1) / tile;
    const int64_t columnTiles = (columns + tile - 1) / tile;
    // Tasks count row tiles first, then column tiles, then items, and threads take every nth. With
    // 100 rows and 60 columns there are 4 x 2 tiles, and task 5 starts at row 32, column 32.
    for (int64_t task = ith; task < rowTiles * columnTiles * x->ne[2]; task += nth) {
        const int64_t item = task / (rowTiles * columnTiles);
        const int64_t r0 = task % rowTiles * tile;
        const int64_t c0 = task / rowTiles % columnTiles * tile;
        const char* in = static_cast<const char*>(x->data) + item * x->nb[2];
        char* out = static_cast<char*>(dst->data) + item * dst->nb[2];
        for (int64_t r = r0; r < std::min(rows, r0 + tile); ++r) {
            auto* target = reinterpret_cast<float*>(out + r * dst->nb[1]);
            // The source is read through its byte strides, so a view that is not contiguous works
            // too.
            for (int64_t c = c0; c < std::min(columns, c0 + tile); ++c)
                target[c] = *reinterpret_cast<const float*>(in + r * x->nb[0] + c * x->nb[1]);
        }
    }
}

// x with zeros appended along its first two dimensions, or x itself when there is nothing to add.
ggml_tensor* padded(ggml_context* ctx, ggml_tensor* x, int64_t first, int64_t second)
{
    return first == 0 && second == 0 ? x : ggml_pad(ctx, x, int(first), int(second), 0, 0);
}

// PyTorch's linear interpolation without corner alignment.
std::vector<float> resampled(const float* weights, int64_t frames, int64_t steps)
{
    std::vector<float> out(static_cast<size_t>(steps));
    // Equal lengths map each step onto itself, so a copy is enough.
    if (frames == steps) {
        std::copy(weights, weights + steps, out.begin());
        return out;
    }
    const float scale = float(frames) / float(steps);
    for (int64_t t = 0; t < steps; ++t) {
        // Steps are matched by their centres: 4 frames to 2 steps puts step 0 at 0.5, the average
        // of frames 0 and 1. Going from 2 frames to 4 steps, step 0 would fall at -0.25 and is
        // clamped to the first frame.
        const float source = std::max(scale * (float(t) + 0.5f) - 0.5f, 0.0f);
        const int64_t left = std::min(int64_t(source), frames - 1);
        // Past the last frame both neighbours are that frame, so its weight is repeated and
        // nothing is read beyond the end.
        const int64_t right = left < frames - 1 ? left + 1 : left;
        const float lambda = source - float(left);
        out[size_t(t)] = (1.0f - lambda) * weights[left] + lambda * weights[right];
    }
    return out;
}

// Weighted mean and standard deviation over time. x is [steps, rows, batch]; the means fill the
// first half of an output row and the deviations the second. Each thread resamples the weights for
// itself and takes every nth row, so threads share no scratch memory.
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
            // Weights that sum to zero leave no mean to divide out, so both statistics are zero
            // instead of NaN.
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
            // The unbiased form for weighted samples: n weights of 1 give n - 1. A single weighted
            // step gives 0, and its deviation is then reported as zero rather than divided by it.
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

// Sources: the input, bias and, when there is one, the residual; userdata is the node.
template <bool Rectify>
void winogradTiles(ggml_tensor* dst, int ith, int nth, void* userdata)
{
    const ggml_tensor* x = dst->src[0];
    const ggml_tensor* residual = dst->src[2];
    auto* node = static_cast<WinogradNode*>(userdata);
    // The kernel comes from the node and not from a source, which is why bias and residual sit one
    // place earlier than in convolveWith.
    const WinogradRows rows{static_cast<const float*>(x->data),
                            x->ne[0],
                            x->ne[1],
                            node->kernel,
                            static_cast<const float*>(dst->src[1]->data),
                            static_cast<float*>(dst->data),
                            residual ? static_cast<const float*>(residual->data) : nullptr,
                            Rectify,
                            &node->claims};
    rows.run(ith, nth);
}

void convolve(ggml_tensor* dst, int ith, int nth, void*)
{
    convolveWith(dst, ith, nth, false);
}

void convolveRectified(ggml_tensor* dst, int ith, int nth, void*)
{
    convolveWith(dst, ith, nth, true);
}

// Userdata is the node.
void denseRows(ggml_tensor* dst, int ith, int nth, void* userdata)
{
    const ggml_tensor* x = dst->src[0];
    auto* node = static_cast<DenseNode*>(userdata);
    // Batches are treated as further rows at the same stride, so batch b starts at input row b x
    // ne[1] of the output. The stride is in floats, not bytes.
    const DenseProduct product{node->layer,     static_cast<const float*>(x->data), dst->ne[1] * dst->ne[2], int64_t(x->nb[1] / sizeof(float)),
                               static_cast<float*>(dst->data), dst->ne[0],   &node->claims};
    product.run(ith, nth);
}

// Userdata: the pool's width, negative when it takes absolute values.
void poolRows(ggml_tensor* dst, int ith, int nth, void* userdata)
{
    const ggml_tensor* x = dst->src[0];
    const auto width = reinterpret_cast<intptr_t>(userdata);
    const bool absolute = width < 0;
    const int64_t steps = absolute ? -width : width;
    const int64_t channels = dst->ne[0];
    for (int64_t t = ith; t < dst->ne[1]; t += nth) {
        // Windows do not overlap: output step t covers input steps t x width up to (t + 1) x
        // width.
        const auto* in = reinterpret_cast<const float*>(static_cast<const char*>(x->data) + t * steps * x->nb[1]);
        auto* out = reinterpret_cast<float*>(static_cast<char*>(dst->data) + t * dst->nb[1]);
        const int64_t stride = int64_t(x->nb[1] / sizeof(float));
        for (int64_t c = 0; c < channels; ++c) {
            float peak = absolute ? std::fabs(in[c]) : in[c];
            for (int64_t i = 1; i < steps; ++i)
                peak = std::max(peak, absolute ? std::fabs(in[i * stride + c]) : in[i * stride + c]);
            out[c] = peak;
        }
    }
}

// Sources: x, weight and bias; userdata carries the slope's bits. Each thread takes a run of channels.
void normaliseRows(ggml_tensor* dst, int ith, int nth, void* userdata)
{
    const ggml_tensor* x = dst->src[0];
    const auto* weight = static_cast<const float*>(dst->src[1]->data);
    const auto* bias = static_cast<const float*>(dst->src[2]->data);
    const auto bits = uint32_t(reinterpret_cast<uintptr_t>(userdata));
    // The slope travels as the bits of a float inside the pointer, so there is no allocation to
    // keep alive until the graph runs.
    float slope = 0.0f;
    std::memcpy(&slope, &bits, sizeof slope);
    const int64_t channels = x->ne[0];
    const int64_t steps = x->ne[1];
    // Runs meet without gaps: 60 channels on 8 threads start at 0, 7, 15 and so on. With more
    // threads than channels some runs are empty, and those threads return below.
    const int64_t first = channels * ith / nth;
    const int64_t last = channels * (ith + 1) / nth;
    if (first == last)
        return;
    // Double precision keeps rounding small over long inputs. sums is divided by the step count
    // after the first pass and holds means from then on, which the second pass relies on.
    std::vector<double> sums(size_t(last - first), 0.0);
    std::vector<double> squares(size_t(last - first), 0.0);
    auto row = [&](const ggml_tensor* t, int64_t step) {
        return reinterpret_cast<float*>(static_cast<char*>(t->data) + step * t->nb[1]);
    };
    for (int64_t t = 0; t < steps; ++t) {
        const float* in = row(x, t);
        for (int64_t c = first; c < last; ++c)
            sums[size_t(c - first)] += in[c];
    }
    for (int64_t c = first; c < last; ++c)
        sums[size_t(c - first)] /= double(steps);
    for (int64_t t = 0; t < steps; ++t) {
        const float* in = row(x, t);
        for (int64_t c = first; c < last; ++c) {
            const double d = in[c] - sums[size_t(c - first)];
            squares[size_t(c - first)] += d * d;
        }
    }
    std::vector<float> scale(size_t(last - first));
    std::vector<float> shift(size_t(last - first));
    for (int64_t c = first; c < last; ++c) {
        // The variance divides by the step count, and the 1e-5, the same as in instanceNorm, keeps
        // a constant channel from dividing by zero.
        const double inverse = 1.0 / std::sqrt(squares[size_t(c - first)] / double(steps) + 1e-5);
        scale[size_t(c - first)] = float(weight[c] * inverse);
        // Normalising, scaling and shifting fold into one multiply and add per value: (x - mean) x
        // inverse x weight + bias is x x scale + shift.
        shift[size_t(c - first)] = float(bias[c] - weight[c] * inverse * sums[size_t(c - first)]);
    }
    for (int64_t t = 0; t < steps; ++t) {
        const float* in = row(x, t);
        float* out = row(dst, t);
        for (int64_t c = first; c < last; ++c) {
            const float y = in[c] * scale[size_t(c - first)] + shift[size_t(c - first)];
            // For slopes from 0 to 1 this is a leaky rectifier: with 0.01, -2 becomes -0.02 and 3
            // stays 3. A slope of 1 changes nothing.
            out[c] = std::max(y, slope * y);
        }
    }
}

// Rows are found by r x width, so the source must be contiguous. Taking the peak out first keeps
// the exponentials at 1 or below, so large inputs can't overflow: a row of 1000, 1000 sums to 2,
// and both outputs are about -0.693.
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

// Adds a product of rows x batch rows, where row m starts m steps into x and reads depth values,
// running on into later steps when depth exceeds one step. The graph keeps the node's address, so
// the node must outlive its computation.
ggml_tensor* dense(ggml_context* ctx, ggml_tensor* x, DenseNode& node, int64_t rows, int64_t batch)
{
    const DenseLayer& layer = *node.layer;
    const int64_t stride = int64_t(x->nb[1] / sizeof(float));
    GGML_ASSERT(x->type == GGML_TYPE_F32 && ggml_is_contiguous(x));
    // The last row must end inside x. With 60 channels and a depth of 300, five steps wide, an
    // input of 100 steps allows at most 96 rows.
    GGML_ASSERT((rows * batch - 1) * stride + layer.depth <= ggml_nelements(x));
    ggml_tensor* args[] = {x};
    return ggml_custom_4d(ctx, GGML_TYPE_F32, layer.width, rows, batch, 1, args, 1, denseRows, GGML_N_TASKS_MAX, &node);
}

// Steps left over after the last whole window are dropped: 10 steps at width 3 give 3. The sign of
// the userdata carries the absolute flag, so width must be positive.
ggml_tensor* poolSteps(ggml_context* ctx, ggml_tensor* x, int width, bool absolute)
{
    ggml_tensor* args[] = {x};
    return ggml_custom_4d(ctx, GGML_TYPE_F32, x->ne[0], x->ne[1] / width, 1, 1, args, 1, poolRows, GGML_N_TASKS_MAX,
                          reinterpret_cast<void*>(intptr_t(absolute ? -width : width)));
}

// Instance norm and leaky rectifier in one operation for x laid out as [channels, steps], whereas
// instanceNorm takes the steps first.
ggml_tensor* normaliseSteps(ggml_context* ctx, ggml_tensor* x, ggml_tensor* weight, ggml_tensor* bias, float slope)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &slope, sizeof bits);
    ggml_tensor* args[] = {x, weight, bias};
    return ggml_custom_4d(ctx, GGML_TYPE_F32, x->ne[0], x->ne[1], 1, 1, args, 3, normaliseRows, GGML_N_TASKS_MAX,
                          reinterpret_cast<void*>(uintptr_t(bits)));
}

ggml_tensor* conv2d(ggml_context* ctx, ggml_tensor* x, ggml_tensor* kernel, ggml_tensor* bias, int stride, ggml_tensor* residual,
                    bool rectify)
{
    const int64_t size = kernel->ne[0];
    const int64_t padding = size / 2;
    // A width of 998 with a kernel of 3 stays 998 at stride 1 and becomes 997 / 2 + 1 = 499 at
    // stride 2. The stride is not passed on: convolveWith recovers it by comparing these extents
    // with the input's.
    const int64_t outWidth = (x->ne[0] + 2 * padding - size) / stride + 1;
    const int64_t outHeight = (x->ne[1] + 2 * padding - size) / stride + 1;
    // The row kernels get a plain data pointer and extents without strides, so views are copied
    // first. A null residual stays null and is left out of the source count.
    ggml_tensor* args[] = {ggml_is_contiguous(x) ? x : ggml_cont(ctx, x), kernel, bias,
                           residual && !ggml_is_contiguous(residual) ? ggml_cont(ctx, residual) : residual};
    return ggml_custom_4d(ctx, GGML_TYPE_F32, outWidth, outHeight, kernel->ne[3], 1, args, residual ? 4 : 3,
                          rectify ? convolveRectified : convolve, GGML_N_TASKS_MAX, nullptr);
}

// Output keeps the input's width and height, so this suits only stride 1. As with dense, the graph
// holds the node's address until it has run.
ggml_tensor* winogradConv2d(ggml_context* ctx, ggml_tensor* x, WinogradNode& node, ggml_tensor* bias, ggml_tensor* residual,
                            bool rectify)
{
    const WinogradKernel& kernel = *node.kernel;
    // One image at a time, with output channels in whole groups of eight.
    GGML_ASSERT(x->ne[2] == kernel.in && x->ne[3] == 1 && kernel.out % 8 == 0);
    ggml_tensor* args[] = {ggml_is_contiguous(x) ? x : ggml_cont(ctx, x), bias,
                           residual && !ggml_is_contiguous(residual) ? ggml_cont(ctx, residual) : residual};
    return ggml_custom_4d(ctx, GGML_TYPE_F32, x->ne[0], x->ne[1], kernel.out, 1, args, residual ? 3 : 2,
                          rectify ? winogradTiles<true> : winogradTiles<false>, GGML_N_TASKS_MAX, &node);
}

ggml_tensor* transposed(ggml_context* ctx, ggml_tensor* x)
{
    ggml_tensor* args[] = {x};
    return ggml_custom_4d(ctx, GGML_TYPE_F32, x->ne[1], x->ne[0], x->ne[2], 1, args, 1, transposeTiles, GGML_N_TASKS_MAX, nullptr);
}

// ggml_norm works along the first dimension, so x must be [steps, channels]; weight and bias are
// reshaped to [1, channels] to spread over the steps.
ggml_tensor* instanceNorm(ggml_context* ctx, ggml_tensor* x, ggml_tensor* weight, ggml_tensor* bias)
{
    ggml_tensor* y = ggml_norm(ctx, x, 1e-5f);
    y = ggml_mul(ctx, y, ggml_reshape_2d(ctx, weight, 1, weight->ne[0]));
    return ggml_add(ctx, y, ggml_reshape_2d(ctx, bias, 1, bias->ne[0]));
}

// Projects the input for both directions in one dense product, whose layer holds the forward gates
// in its first half of columns and the backward ones in the second. The views split that result
// without copying: a width of 1024 gives 512 gate values each. recurrentRows must already be in
// the layout LstmRecurrence reads, since nothing is transposed here.
ggml_tensor* bidirectionalLstm(ggml_context* ctx, ggml_tensor* x, DenseNode& inputs, ggml_tensor* const recurrentRows[2],
                               int64_t panel)
{
    ggml_tensor* both = dense(ctx, x, inputs, x->ne[1], x->ne[2]);
    const int64_t gates = inputs.layer->width / 2;
    ggml_tensor* const projected[2] = {
        ggml_view_3d(ctx, both, gates, both->ne[1], both->ne[2], both->nb[1], both->nb[2], 0),
        ggml_view_3d(ctx, both, gates, both->ne[1], both->ne[2], both->nb[1], both->nb[2], size_t(gates) * sizeof(float))};
    return LstmRecurrence::compute(ctx, projected, recurrentRows, panel);
}

// The same layer from separate weight tensors, with a product per direction and the recurrent
// weights transposed inside the graph.
ggml_tensor* bidirectionalLstm(ggml_context* ctx, ggml_tensor* x, ggml_tensor* const inputWeights[2],
                               ggml_tensor* const recurrentWeights[2], ggml_tensor* const bias[2])
{
    // Zero features up to whole vectors keep the input projections on ggml's tiled product.
    const int64_t extra = (productLanes - x->ne[0] % productLanes) % productLanes;
    // 60 features take 4 zeros to reach 64, and 256 take none. The weights are padded by the same
    // amount, so the extra products are zero and the result is unchanged.
    ggml_tensor* features = padded(ctx, x, extra, 0);
    ggml_tensor* projected[2];
    for (int d = 0; d < 2; ++d)
        projected[d] = ggml_add(ctx, ggml_mul_mat(ctx, padded(ctx, inputWeights[d], extra, 0), features), bias[d]);
    ggml_tensor* const recurrentRows[2] = {transposed(ctx, recurrentWeights[0]), transposed(ctx, recurrentWeights[1])};
    return LstmRecurrence::compute(ctx, projected, recurrentRows);
}

// Takes x as [steps, rows, batch] and weights as [frames, batch]; frames may differ from steps
// because statistics resamples them. The output is [2 x rows, batch].
ggml_tensor* weightedStatistics(ggml_context* ctx, ggml_tensor* x, ggml_tensor* weights)
{
    ggml_tensor* args[] = {x, weights};
    return ggml_custom_4d(ctx, GGML_TYPE_F32, 2 * x->ne[1], x->ne[2], 1, 1, args, 2, statistics, GGML_N_TASKS_MAX, nullptr);
}

ggml_tensor* logSoftmax(ggml_context* ctx, ggml_tensor* x)
{
    // The copy gives logSoftmaxRows the contiguous rows it indexes.
    ggml_tensor* args[] = {ggml_cont(ctx, x)};
    return ggml_custom_4d(ctx, GGML_TYPE_F32, x->ne[0], x->ne[1], x->ne[2], x->ne[3], args, 1, logSoftmaxRows,
                          GGML_N_TASKS_MAX, nullptr);
}

}
