/*
 * Builds ggml graph nodes for the network's layers; values appear only when the graph is computed.
 * Parameters are looked up by checkpoint name, and a null lookup switches an optional part off,
 * such as a norm's own scale or a shortcut's projection. The small pieces combine into the
 * style-conditioned residual block and the two text feature stacks. Sequences keep channels
 * innermost, so the instance norm and the strided convolution transpose first.
 */
#include "KokoroLayers.h"

#include "KokoroDirectConvolution.h"

#include "mlrt/diarisation/DiarisationLayers.h"

#include <cmath>

namespace mlrt::KokoroLayers {

namespace {

constexpr float textEncoderNormEpsilon = 1e-5f;
constexpr float textEncoderSlope = 0.2f;
constexpr float durationNormEpsilon = 1e-5f;
constexpr float instanceNormEpsilon = 1e-5f;
constexpr float residualSlope = 0.2f;
// ggml's fast f32 matrix product takes the shared dimension in whole vectors of up to 16 floats.
constexpr int64_t productStep = 16;

// x [channels, time] normalised per channel over time.
ggml_tensor* instanceNorm(ggml_context* ctx, ggml_tensor* x)
{
    // ggml_norm works along the innermost dimension, so time is moved there and back.
    // ggml_transpose only swaps strides; ggml_cont makes the result contiguous again.
    ggml_tensor* timeMajor = ggml_cont(ctx, ggml_transpose(ctx, x));
    return ggml_cont(ctx, ggml_transpose(ctx, ggml_norm(ctx, timeMajor, instanceNormEpsilon)));
}

// Frames a [channels, time] and b [channels, time] interleaved: a0 b0 a1 b1 ...
ggml_tensor* interleaved(ggml_context* ctx, ggml_tensor* a, ggml_tensor* b)
{
    // A unit dimension between channels and time gives the concatenation its own axis: [channels,
    // 2, time] then flattens to alternating frames. Both inputs need the same shape.
    ggml_tensor* pairs = ggml_concat(ctx, ggml_reshape_3d(ctx, a, a->ne[0], 1, a->ne[1]), ggml_reshape_3d(ctx, b, b->ne[0], 1, b->ne[1]), 1);
    return ggml_reshape_2d(ctx, pairs, a->ne[0], 2 * a->ne[1]);
}

// The depthwise transposed convolution (kernel 3, stride 2, padding 1, output padding 1) that doubles
// the frame rate: output 2m is w1 x[m], output 2m+1 is w2 x[m] + w0 x[m+1].
ggml_tensor* depthwiseUpsample(ggml_context* ctx, const Weights& weights, ggml_tensor* x, const std::string& name)
{
    ggml_tensor* kernel = weights.get(name + ".weight");  // [3, 1, channels]
    const int64_t channels = x->ne[0];
    ggml_tensor* taps = ggml_cont(ctx, ggml_transpose(ctx, ggml_reshape_2d(ctx, kernel, kernel->ne[0], channels)));  // [channels, 3]
    auto tap = [&](int k) { return ggml_view_1d(ctx, taps, channels, size_t(k) * taps->nb[1]); };
    // x moved one frame earlier with a zero frame at the end, so the last odd output has no x[m+1]
    // term: with 3 frames, output 5 is w2 x[2] plus the bias.
    ggml_tensor* next = ggml_pad(ctx, ggml_view_2d(ctx, x, channels, x->ne[1] - 1, x->nb[1], x->nb[1]), 0, 1, 0, 0);
    ggml_tensor* even = ggml_mul(ctx, x, tap(1));
    ggml_tensor* odd = ggml_add(ctx, ggml_mul(ctx, x, tap(2)), ggml_mul(ctx, next, tap(0)));
    return ggml_add(ctx, interleaved(ctx, even, odd), weights.get(name + ".bias"));
}

// matrix [shared, out] times x [shared, n]: [out, n]. A shared dimension out of step with the fast
// product's vectors is zero-padded into step, which leaves the result as it is.
ggml_tensor* product(ggml_context* ctx, ggml_tensor* matrix, ggml_tensor* x)
{
    // A shared dimension of 514 leaves 2 over and is padded by 14 to 528; the added zeros
    // contribute nothing to the sums.
    const int64_t excess = matrix->ne[0] % productStep;
    if (excess == 0)
        return ggml_mul_mat(ctx, matrix, x);
    const int padding = int(productStep - excess);
    return ggml_mul_mat(ctx, ggml_pad(ctx, matrix, padding, 0, 0, 0), ggml_pad(ctx, x, padding, 0, 0, 0));
}

}

ggml_tensor* adaIn(ggml_context* ctx, const Weights& weights, ggml_tensor* x, ggml_tensor* style, const std::string& name)
{
    const int64_t channels = x->ne[0];
    ggml_tensor* modulation = linear(ctx, weights, style, name + ".fc");
    // The projection yields 2 * channels values, gamma first and then beta; the byte offset below
    // relies on them being f32.
    ggml_tensor* gamma = ggml_view_1d(ctx, modulation, channels, 0);
    ggml_tensor* beta = ggml_view_1d(ctx, modulation, channels, size_t(channels) * sizeof(float));
    ggml_tensor* normed = instanceNorm(ctx, x);
    if (ggml_tensor* scale = weights.get(name + ".norm.weight"))
        normed = ggml_add(ctx, ggml_mul(ctx, normed, scale), weights.get(name + ".norm.bias"));
    return ggml_add(ctx, ggml_add(ctx, ggml_mul(ctx, normed, gamma), normed), beta);
}

ggml_tensor* adaInResidualBlock(ggml_context* ctx, const Weights& weights, ggml_tensor* x, ggml_tensor* style,
                                const std::string& name, bool upsample)
{
    ggml_tensor* r = ggml_leaky_relu(ctx, adaIn(ctx, weights, x, style, name + ".norm1"), residualSlope, false);
    // Doubling comes before the first convolution, so both convolutions run at the new frame rate,
    // and the shortcut has to double too for the shapes to match in the sum.
    if (upsample)
        r = depthwiseUpsample(ctx, weights, r, name + ".pool");
    r = conv1dSame(ctx, weights, r, name + ".conv1");
    r = ggml_leaky_relu(ctx, adaIn(ctx, weights, r, style, name + ".norm2"), residualSlope, false);
    r = conv1dSame(ctx, weights, r, name + ".conv2");
    ggml_tensor* shortcut = upsample ? interleaved(ctx, x, x) : x;
    // Without this projection the shortcut keeps x's channel count, which must then equal the
    // residual's.
    if (weights.get(name + ".conv1x1.weight"))
        shortcut = conv1dSame(ctx, weights, shortcut, name + ".conv1x1");
    // Dividing by the root of 2 keeps the variance level when two uncorrelated branches of equal
    // variance are added.
    return ggml_scale(ctx, ggml_add(ctx, r, shortcut), 1.0f / std::sqrt(2.0f));
}

ggml_tensor* linear(ggml_context* ctx, const Weights& weights, ggml_tensor* x, const std::string& name)
{
    return ggml_add(ctx, ggml_mul_mat(ctx, weights.get(name + ".weight"), x), weights.get(name + ".bias"));
}

ggml_tensor* layerNorm(ggml_context* ctx, ggml_tensor* x, ggml_tensor* scale, ggml_tensor* shift, float epsilon)
{
    return ggml_add(ctx, ggml_mul(ctx, ggml_norm(ctx, x, epsilon), scale), shift);
}

ggml_tensor* lstm(ggml_context* ctx, const Weights& weights, ggml_tensor* x, const std::string& name)
{
    ggml_tensor* input[2] = {weights.get(name + ".weight_ih_l0"), weights.get(name + ".weight_ih_l0_reverse")};
    ggml_tensor* recurrent[2] = {weights.get(name + ".weight_hh_l0"), weights.get(name + ".weight_hh_l0_reverse")};
    // PyTorch stores two biases that are both added to the same gate sums, so one summed vector is
    // equivalent.
    ggml_tensor* bias[2] = {ggml_add(ctx, weights.get(name + ".bias_ih_l0"), weights.get(name + ".bias_hh_l0")),
                            ggml_add(ctx, weights.get(name + ".bias_ih_l0_reverse"), weights.get(name + ".bias_hh_l0_reverse"))};
    ggml_tensor* y = DiarisationLayers::bidirectionalLstm(ctx, ggml_reshape_3d(ctx, x, x->ne[0], x->ne[1], 1), input, recurrent, bias);
    return ggml_reshape_2d(ctx, y, y->ne[0], y->ne[1]);
}

ggml_tensor* conv1d(ggml_context* ctx, const Weights& weights, ggml_tensor* x, const std::string& name, int stride, int padding)
{
    ggml_tensor* kernel = weights.get(name + ".weight");  // [width, in, out]
    if (stride == 1) {
        ggml_tensor* padded = padding > 0 ? ggml_pad_ext(ctx, x, 0, 0, padding, padding, 0, 0, 0, 0) : x;
        return KokoroDirectConvolution::apply(ctx, padded, kernel, weights.get(name + ".bias"), nullptr, 1);
    }
    ggml_tensor* timeMajor = ggml_cont(ctx, ggml_transpose(ctx, x));  // [time, in]
    // Each output frame's window becomes one column, ordered by width and then input channel like
    // the flattened kernel. 100 frames with width 3, stride 2 and padding 1 give (100 + 2 - 3) / 2
    // + 1 = 50 columns.
    ggml_tensor* columns = ggml_im2col(ctx, kernel, timeMajor, stride, 0, padding, 0, 1, 0, false, GGML_TYPE_F32);
    columns = ggml_reshape_2d(ctx, columns, columns->ne[0], columns->ne[1]);  // [in * width, time]
    ggml_tensor* y = product(ctx, ggml_reshape_2d(ctx, kernel, kernel->ne[0] * kernel->ne[1], kernel->ne[2]), columns);
    ggml_tensor* bias = weights.get(name + ".bias");
    return bias ? ggml_add(ctx, y, bias) : y;
}

ggml_tensor* conv1dSame(ggml_context* ctx, const Weights& weights, ggml_tensor* x, const std::string& name)
{
    // Width 5 pads 2 on each side and keeps the length; width 4 would pad 1 and lose a frame.
    const int64_t width = weights.get(name + ".weight")->ne[0];
    return conv1d(ctx, weights, x, name, 1, int(width - 1) / 2);
}

ggml_tensor* durationFeatures(ggml_context* ctx, const Weights& weights, const KokoroHyperParameters& parameters,
                              ggml_tensor* encoding, ggml_tensor* style)
{
    const int64_t hidden = parameters.hidden;
    // The new tensor only lends its shape to the repeat.
    ggml_tensor* styles = ggml_repeat(ctx, ggml_reshape_2d(ctx, style, style->ne[0], 1),
                                      ggml_new_tensor_2d(ctx, GGML_TYPE_F32, style->ne[0], encoding->ne[1]));
    ggml_tensor* x = ggml_concat(ctx, encoding, styles, 0);
    for (int64_t layer = 0; layer < parameters.durationLayers; ++layer) {
        const std::string prefix = "predictor.text_encoder.lstms.";
        // Even indices hold the LSTMs and odd ones the style projections: layer 1 reads lstms.2
        // and lstms.3. The LSTM's output must be hidden wide to match gamma and beta.
        x = lstm(ctx, weights, x, prefix + std::to_string(2 * layer));
        // Adaptive layer norm: the style sets each channel's scale (1 + gamma) and shift (beta).
        ggml_tensor* modulation = linear(ctx, weights, style, prefix + std::to_string(2 * layer + 1) + ".fc");
        ggml_tensor* gamma = ggml_view_1d(ctx, modulation, hidden, 0);
        ggml_tensor* beta = ggml_view_1d(ctx, modulation, hidden, size_t(hidden) * sizeof(float));
        ggml_tensor* normed = ggml_norm(ctx, x, durationNormEpsilon);
        // The style is appended again after the norm, so the next layer and the caller see it
        // unnormalised.
        x = ggml_concat(ctx, ggml_add(ctx, ggml_add(ctx, ggml_mul(ctx, normed, gamma), normed), beta), styles, 0);
    }
    return x;
}

ggml_tensor* alignedTextFeatures(ggml_context* ctx, const Weights& weights, const KokoroHyperParameters& parameters,
                                 ggml_tensor* ids, ggml_tensor* frameTokens)
{
    ggml_tensor* x = ggml_get_rows(ctx, weights.get("text_encoder.embedding.weight"), ids);
    for (int64_t layer = 0; layer < parameters.durationLayers; ++layer) {
        const std::string block = "text_encoder.cnn." + std::to_string(layer);
        x = conv1dSame(ctx, weights, x, block + ".0");
        x = layerNorm(ctx, x, weights.get(block + ".1.gamma"), weights.get(block + ".1.beta"), textEncoderNormEpsilon);
        x = ggml_leaky_relu(ctx, x, textEncoderSlope, false);
    }
    x = lstm(ctx, weights, x, "text_encoder.lstm");
    // The LSTM runs over tokens before this picks one row per frame: frameTokens 0 0 1 gives token
    // 0's features twice, then token 1's. Indices must stay below the token count.
    return ggml_get_rows(ctx, x, frameTokens);
}

}
