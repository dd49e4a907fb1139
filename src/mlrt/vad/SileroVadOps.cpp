/*
 * Builds the VAD's graph nodes and holds the callbacks that compute them. The functions at the end
 * fix each node's shape and hand a callback its sources and one pointer of userdata. When the
 * graph runs, audio is cut into frames, spectra become magnitudes, columns and products make up
 * the convolutions, and the LSTM's states become probabilities. Shapes are worked out while
 * building and read back from dst while running, so a builder and its callback must agree on them.
 */
#include "SileroVadOps.h"

#include "mlrt/Float16.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace mlrt::SileroVadOps {

namespace {

using Layers = SileroVadLayers;

// Room for a row of any step: the widest columns and the LSTM's gates.
constexpr size_t rowRoom = 4 * Layers::hidden;

// Finds an element through the tensor's byte strides, so a permuted view works as well as a
// contiguous tensor. T is not checked against the tensor's type.
template <typename T = float>
T* at(const ggml_tensor* t, int64_t i0, int64_t i1, int64_t i2)
{
    return reinterpret_cast<T*>(static_cast<char*>(t->data) + i0 * t->nb[0] + i1 * t->nb[1] + i2 * t->nb[2]);
}

// As ggml rectifies: a negative zero becomes a positive one.
float relu(float x)
{
    return x > 0.0f ? x : 0.0f;
}

void cutFrames(ggml_tensor* dst, int, int, void* userdata)
{
    const ggml_tensor* audio = dst->src[0];
    const int64_t context = int64_t(reinterpret_cast<intptr_t>(userdata));
    const int64_t windows = dst->ne[2];
    // The same division as in frames(), which sized dst from it.
    const int64_t window = (audio->ne[0] - context) / windows;
    const int64_t seen = context + window;
    // With a window of 512 and a context of 64, seen is 576 and padded holds 640 samples. The
    // reflection then fills 576 from 574, and so on up to 639 from 511.
    std::vector<float> padded(size_t(seen + context));
    for (int64_t w = 0; w < windows; ++w) {
        // Windows advance by window but read context more, so each one after the first starts with
        // the tail of the one before it.
        const float* in = static_cast<const float*>(audio->data) + w * window;
        std::copy(in, in + seen, padded.begin());
        // Reflected about the last sample, which is not repeated.
        for (int64_t i = 1; i <= context; ++i)
            padded[size_t(seen - 1 + i)] = padded[size_t(seen - 1 - i)];
        for (int64_t f = 0; f < dst->ne[1]; ++f)
            floatRowToHalf(padded.data() + f * Layers::frameHop, at<uint16_t>(dst, 0, f, w), dst->ne[0]);
    }
}

void magnitude(ggml_tensor* dst, int, int, void*)
{
    const ggml_tensor* stft = dst->src[0];
    const int64_t bins = dst->ne[0];
    for (int64_t w = 0; w < dst->ne[2]; ++w)
        for (int64_t f = 0; f < dst->ne[1]; ++f) {
            float* out = at(dst, 0, f, w);
            // A row of the STFT holds the real parts of every bin, then the imaginary ones, so bin
            // b pairs elements b and bins + b.
            for (int64_t b = 0; b < bins; ++b) {
                const float real = *at(stft, b, f, w);
                const float imaginary = *at(stft, bins + b, f, w);
                out[b] = std::sqrt(real * real + imaginary * imaginary);
            }
        }
}

// Userdata is the stride; a second source is the bias of the layer before.
void cutColumns(ggml_tensor* dst, int, int, void* userdata)
{
    const ggml_tensor* x = dst->src[0];
    const float* bias = dst->src[1] ? static_cast<const float*>(dst->src[1]->data) : nullptr;
    const int64_t stride = int64_t(reinterpret_cast<intptr_t>(userdata));
    // Channels may lie apart in memory when x is a permuted view, so the walk over them uses the
    // stride in floats rather than one.
    const int64_t step = int64_t(x->nb[0] / sizeof(float));
    std::array<float, rowRoom> row;
    for (int64_t w = 0; w < dst->ne[2]; ++w)
        for (int64_t f = 0; f < dst->ne[1]; ++f) {
            // The padding of one puts the first tap a frame before f × stride. With four input
            // frames and stride 2, output frame 0 covers -1 to 1 and frame 1 covers 1 to 3.
            const int64_t first = f * stride - 1;
            const int64_t from = std::max<int64_t>(first, 0);
            const int64_t to = std::min(first + Layers::taps, x->ne[1]);
            // Taps that fall in the padding keep this zero. Bias and rectifier are applied to real
            // frames alone, since a padded tap must stay zero rather than become relu(bias).
            row.fill(0.0f);
            const float* in = at(x, 0, 0, w);
            for (int64_t c = 0; c < x->ne[0]; ++c, in += step)
                for (int64_t t = from; t < to; ++t) {
                    const float value = *reinterpret_cast<const float*>(reinterpret_cast<const char*>(in) + t * x->nb[1]);
                    row[size_t(c * Layers::taps + t - first)] = bias ? relu(value + bias[c]) : value;
                }
            roundRowThroughHalf(row.data(), at(dst, 0, f, w), dst->ne[0]);
        }
}

void rectify(ggml_tensor* dst, int, int, void* userdata)
{
    const auto* bias = static_cast<const float*>(userdata);
    const ggml_tensor* x = dst->src[0];
    for (int64_t w = 0; w < dst->ne[2]; ++w)
        for (int64_t f = 0; f < dst->ne[1]; ++f)
            for (int64_t c = 0; c < dst->ne[0]; ++c)
                *at(dst, c, f, w) = relu(*at(x, c, f, w) + bias[c]);
}

// Frames and windows are flattened into one batch of ne[1] × ne[2] rows, so x must be contiguous,
// unlike the sources read through at().
void multiply(ggml_tensor* dst, int, int, void* userdata)
{
    const ggml_tensor* x = dst->src[0];
    static_cast<const LaneOrderProduct*>(userdata)->run(static_cast<const float*>(x->data), x->ne[1] * x->ne[2], x->ne[0],
                                                         static_cast<float*>(dst->data), dst->ne[0]);
}

float sigmoid(float x)
{
    return 1.0f / (1.0f + std::exp(-x));
}

// One step, each operation rounded on its own as ggml's graph of the same step rounds it.
void step(const Layers& layers, const float* projected, const float* previous, float* cell, float* out)
{
    const int64_t h = Layers::hidden;
    std::array<float, rowRoom> gates;
    layers.recurrent.run(previous, 1, h, gates.data(), 4 * h);
    for (int64_t g = 0; g < 4 * h; ++g)
        gates[size_t(g)] = (projected[g] + layers.inputBias[g]) + (gates[size_t(g)] + layers.recurrentBias[g]);
    for (int64_t j = 0; j < h; ++j) {
        const float forgotten = sigmoid(gates[size_t(h + j)]) * cell[j];
        const float added = sigmoid(gates[size_t(j)]) * std::tanh(gates[size_t(2 * h + j)]);
        cell[j] = forgotten + added;
        out[j] = sigmoid(gates[size_t(3 * h + j)]) * std::tanh(cell[j]);
    }
}

void recur(ggml_tensor* dst, int, int, void* userdata)
{
    const auto& layers = *static_cast<const Layers*>(userdata);
    const ggml_tensor* projected = dst->src[0];
    const int64_t hidden = dst->ne[0];
    const int64_t steps = dst->ne[1] - 1;
    float* out = static_cast<float*>(dst->data);
    // The last row of dst is the running cell state. Copying the incoming state there leaves the
    // source tensor unchanged, and after the last step the row holds the state to carry on. With
    // three windows, rows 0 to 2 are outputs and row 3 is the cell.
    float* cell = out + steps * hidden;
    std::memcpy(cell, dst->src[2]->data, size_t(hidden) * sizeof(float));
    for (int64_t t = 0; t < steps; ++t) {
        // The first step continues from the hidden state passed in, later ones from the output row
        // just written, so the steps must run in order.
        const float* previous = t == 0 ? static_cast<const float*>(dst->src[1]->data) : out + (t - 1) * hidden;
        step(layers, static_cast<const float*>(projected->data) + t * projected->ne[0], previous, cell, out + t * hidden);
    }
}

void decode(ggml_tensor* dst, int, int, void* userdata)
{
    const auto& layers = *static_cast<const Layers*>(userdata);
    const ggml_tensor* states = dst->src[0];
    const int64_t hidden = states->ne[0];
    // One fewer than the rows of states, whose last row is the cell state and not an output.
    const int64_t steps = dst->ne[0];
    std::vector<float> inputs(size_t(steps * hidden));
    const float* h = static_cast<const float*>(states->data);
    std::transform(h, h + steps * hidden, inputs.begin(), relu);
    roundRowThroughHalf(inputs.data(), inputs.data(), steps * hidden);
    float* out = static_cast<float*>(dst->data);
    layers.decoder.run(inputs.data(), steps, hidden, out, 1);
    for (int64_t t = 0; t < steps; ++t)
        out[t] = sigmoid(out[t] + layers.decoderBias);
}

// The task count of one lets the callbacks ignore their thread arguments. ggml keeps the userdata
// pointer until the graph runs, so whatever it points to must live that long. The const cast is
// for ggml's signature; the callbacks read the data as const.
ggml_tensor* custom(ggml_context* ctx, ggml_type type, std::array<int64_t, 3> ne, std::vector<ggml_tensor*> args, ggml_custom_op_t op,
                    const void* userdata)
{
    return ggml_custom_4d(ctx, type, ne[0], ne[1], ne[2], 1, args.data(), int(args.size()), op, 1, const_cast<void*>(userdata));
}

// Carries a small integer in the userdata pointer itself, so nothing has to be allocated or kept
// alive. The callback casts it back and does not dereference it.
const void* number(int64_t value)
{
    return reinterpret_cast<const void*>(intptr_t(value));
}

}

ggml_tensor* frames(ggml_context* ctx, ggml_tensor* audio, int64_t windows, int64_t contextSamples)
{
    const int64_t window = (audio->ne[0] - contextSamples) / windows;
    // A window with its context and reflection is window + 2 × contextSamples long. For 512 and 64
    // that is 640, giving (640 - 256) / 128 + 1 = 4 frames.
    const int64_t count = (window + 2 * contextSamples - Layers::frameSamples) / Layers::frameHop + 1;
    return custom(ctx, GGML_TYPE_F16, {Layers::frameSamples, count, windows}, {audio}, cutFrames, number(contextSamples));
}

ggml_tensor* magnitudes(ggml_context* ctx, ggml_tensor* stft)
{
    return custom(ctx, GGML_TYPE_F32, {stft->ne[0] / 2, stft->ne[1], stft->ne[2]}, {stft}, magnitude, nullptr);
}

ggml_tensor* columns(ggml_context* ctx, ggml_tensor* x, ggml_tensor* bias, int64_t stride)
{
    std::vector<ggml_tensor*> args{x};
    if (bias)
        args.push_back(bias);
    // With three taps and a padding of one at each end, n frames give (n - 1) / stride + 1: four
    // frames stay four at stride 1 and become two at stride 2.
    return custom(ctx, GGML_TYPE_F32, {Layers::taps * x->ne[0], (x->ne[1] - 1) / stride + 1, x->ne[2]}, args, cutColumns, number(stride));
}

ggml_tensor* rectified(ggml_context* ctx, ggml_tensor* x, ggml_tensor* bias)
{
    // The bias's address is taken while the graph is built and is no source of the node, so its
    // data must already be in place. columns() passes its bias as a source instead.
    return custom(ctx, GGML_TYPE_F32, {x->ne[0], x->ne[1], x->ne[2]}, {x}, rectify, bias->data);
}

ggml_tensor* product(ggml_context* ctx, ggml_tensor* columns, const LaneOrderProduct& product)
{
    return custom(ctx, GGML_TYPE_F32, {product.width, columns->ne[1], columns->ne[2]}, {columns}, multiply, &product);
}

ggml_tensor* recurrence(ggml_context* ctx, ggml_tensor* projected, ggml_tensor* hidden, ggml_tensor* cell, const SileroVadLayers& layers)
{
    return custom(ctx, GGML_TYPE_F32, {hidden->ne[0], projected->ne[1] + 1, 1}, {projected, hidden, cell}, recur, &layers);
}

ggml_tensor* probabilities(ggml_context* ctx, ggml_tensor* states, const SileroVadLayers& layers)
{
    return custom(ctx, GGML_TYPE_F32, {states->ne[1] - 1, 1, 1}, {states}, decode, &layers);
}

}
