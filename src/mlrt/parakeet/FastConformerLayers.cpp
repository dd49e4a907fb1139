/*
 * Builds the ggml nodes of a FastConformer encoder; the methods only add operations to the
 * context, and nothing is computed here. subsample() shrinks the mel spectrogram through three
 * strided stages and projects it to one vector per step. layer() then chains a half-weighted
 * feed-forward block, self-attention with relative positions, a convolution block and a second
 * half-weighted feed-forward block, before a final norm. Masks are applied inside the stages
 * because convolutions and attention read across steps.
 */
#include "FastConformerLayers.h"

#include <cmath>

namespace mlrt {

namespace {

constexpr float normEps = 1e-5f;
// A layer has two feed-forward blocks, and each adds half of its output to the residual.
constexpr float halfStep = 0.5f;

}

ggml_tensor* FastConformerLayers::weight(const std::string& name) const
{
    return m_weights.get(name);
}

ggml_tensor* FastConformerLayers::norm(ggml_tensor* x, const std::string& name) const
{
    // Normalises along the first dimension, the channels of a step, so steps do not influence one
    // another.
    ggml_tensor* cur = ggml_norm(m_ctx, x, normEps);
    return ggml_add(m_ctx, ggml_mul(m_ctx, cur, weight(name + ".weight")), weight(name + ".bias"));
}

ggml_tensor* FastConformerLayers::subsample(ggml_tensor* mel, const StageMasks& masks) const
{
    ggml_context* ctx = m_ctx;
    const std::string pre = "encoder.pre_encode.";
    const auto bias = [&](ggml_tensor* x, const char* stage) { return ggml_add(ctx, x, weight(pre + stage + ".bias")); };

    // Three convolutions with stride 2 divide frequency and time by about 8. With kernels of width
    // 3, a length of 100 becomes 50, 25 and 13.
    ggml_tensor* cur = ggml_conv_2d(ctx, weight(pre + "conv.0.weight"), mel, 2, 2, 1, 1, 1, 1);
    // The mask is applied after each stage, before the next convolution can draw on neighbouring
    // steps. There are three masks because the number of steps differs after each stride.
    cur = ggml_mul(ctx, ggml_relu(ctx, bias(cur, "conv.0")), masks.first);
    // A depthwise convolution does the striding channel by channel, and the 1 x 1 convolution
    // after it mixes the channels. The activation waits until both are done.
    cur = bias(ggml_conv_2d_dw_direct(ctx, weight(pre + "conv.2.weight"), cur, 2, 2, 1, 1, 1, 1), "conv.2");
    cur = bias(ggml_conv_2d(ctx, weight(pre + "conv.3.weight"), cur, 1, 1, 0, 0, 1, 1), "conv.3");
    cur = ggml_mul(ctx, ggml_relu(ctx, cur), masks.second);
    cur = bias(ggml_conv_2d_dw_direct(ctx, weight(pre + "conv.5.weight"), cur, 2, 2, 1, 1, 1, 1), "conv.5");
    cur = bias(ggml_conv_2d(ctx, weight(pre + "conv.6.weight"), cur, 1, 1, 0, 0, 1, 1), "conv.6");
    cur = ggml_mul(ctx, ggml_relu(ctx, cur), masks.third);

    // [freq, time, channels] to [freq * channels, time]
    cur = ggml_cont(ctx, ggml_permute(ctx, cur, 0, 2, 1, 3));
    // Joins the channels and frequency bins of a step: 10 bins in 256 channels become 2560 values.
    cur = ggml_reshape_2d(ctx, cur, cur->ne[0] * cur->ne[1], cur->ne[2]);
    return ggml_add(ctx, ggml_mul_mat(ctx, weight(pre + "out.weight"), cur), weight(pre + "out.bias"));
}

ggml_tensor* FastConformerLayers::feedForward(ggml_tensor* x, const std::string& prefix, const char* half) const
{
    const std::string ff = prefix + "feed_forward" + half;
    ggml_tensor* cur = norm(x, prefix + "norm_feed_forward" + half);
    cur = ggml_silu(m_ctx, ggml_mul_mat(m_ctx, weight(ff + ".linear1.weight"), cur));
    cur = ggml_mul_mat(m_ctx, weight(ff + ".linear2.weight"), cur);
    return ggml_add(m_ctx, x, ggml_scale(m_ctx, cur, halfStep));
}

// Scores against every relative position [2T - 1, T, heads] to scores against every key [T, T, heads]:
// pad a column, rotate, and read the rows back one step skewed.
ggml_tensor* FastConformerLayers::relativeShift(ggml_tensor* scores, int64_t keys, int64_t queries) const
{
    ggml_context* ctx = m_ctx;
    const int64_t window = scores->ne[0];
    const int64_t frames = scores->ne[1];
    const int64_t heads = scores->ne[2];
    // For T = 3 a row of 5 scores becomes 6 long. The roll then moves the added zero to the front,
    // so query q's scores start at flat position 6q + 1.
    scores = ggml_pad(ctx, scores, 1, 0, 0, 0);
    scores = ggml_roll(ctx, scores, 1, 0, 0, 0);
    scores = ggml_reshape_3d(ctx, scores, frames, window + 1, heads);
    // window / 2 + 1 equals T for a window of 2T - 1, which lands on the first query's score for
    // distance zero.
    const size_t offset = scores->nb[0] * size_t(window / 2 + 1);
    // Rows are read window values apart although they are stored window + 1 apart, so each starts
    // one score earlier. For T = 3, query 0 reads scores 2 to 4, query 1 reads 1 to 3 and query 2
    // reads 0 to 2.
    scores = ggml_view_3d(ctx, scores, frames, window, heads, size_t(window) * sizeof(float), scores->nb[2], offset);
    // Only the first rows belong to real queries; the wider view above is just a step towards this
    // one.
    scores = ggml_view_3d(ctx, scores, keys, queries, heads, scores->nb[1], scores->nb[2], 0);
    return ggml_cont(ctx, scores);
}

ggml_tensor* FastConformerLayers::selfAttention(ggml_tensor* x, const std::string& prefix, const LayerInputs& inputs) const
{
    ggml_context* ctx = m_ctx;
    const std::string attn = prefix + "self_attn.";
    const int64_t state = m_parameters.audioState;
    const int64_t heads = m_parameters.audioHeads;
    const int64_t headSize = state / heads;
    const int64_t frames = x->ne[1];
    const int64_t window = inputs.positions->ne[1];

    ggml_tensor* cur = norm(x, prefix + "norm_self_att");
    ggml_tensor* q = ggml_reshape_3d(ctx, ggml_mul_mat(ctx, weight(attn + "linear_q.weight"), cur), headSize, heads, frames);
    ggml_tensor* k = ggml_reshape_3d(ctx, ggml_mul_mat(ctx, weight(attn + "linear_k.weight"), cur), headSize, heads, frames);
    ggml_tensor* v = ggml_reshape_3d(ctx, ggml_mul_mat(ctx, weight(attn + "linear_v.weight"), cur), headSize, heads, frames);
    ggml_tensor* pos = ggml_mul_mat(ctx, weight(attn + "linear_pos.weight"), inputs.positions);
    pos = ggml_cont(ctx, ggml_permute(ctx, ggml_reshape_3d(ctx, pos, headSize, heads, window), 0, 2, 1, 3));

    // The query is used twice, with a learned bias per head each time: this one is matched against
    // the keys' content, the other against the relative positions.
    ggml_tensor* qu = ggml_permute(ctx, ggml_add(ctx, q, weight(attn + "pos_bias_u")), 0, 2, 1, 3);
    ggml_tensor* content = ggml_mul_mat(ctx, ggml_permute(ctx, k, 0, 2, 1, 3), qu);
    ggml_tensor* qv = ggml_cont(ctx, ggml_permute(ctx, ggml_add(ctx, q, weight(attn + "pos_bias_v")), 0, 2, 1, 3));
    ggml_tensor* positional = relativeShift(ggml_mul_mat(ctx, pos, qv), content->ne[0], content->ne[1]);

    ggml_tensor* scores = ggml_scale(ctx, ggml_add(ctx, content, positional), 1.0f / std::sqrt(float(headSize)));
    // The mask is added before the softmax, so 0 leaves a key alone and a large negative value
    // takes away its share.
    ggml_tensor* probs = ggml_soft_max(ctx, ggml_add(ctx, scores, inputs.keyMask));
    ggml_tensor* values = ggml_cont(ctx, ggml_permute(ctx, v, 1, 2, 0, 3));
    // The product is [frames, headSize, heads]; the permutation gives [headSize, heads, frames],
    // which can be flattened to one state per frame.
    cur = ggml_permute(ctx, ggml_mul_mat(ctx, probs, values), 2, 0, 1, 3);
    cur = ggml_mul_mat(ctx, weight(attn + "linear_out.weight"), ggml_cont_2d(ctx, cur, state, frames));
    return ggml_add(ctx, x, cur);
}

// Pointwise, gated linear unit, depthwise over time, batch norm (its variance has no epsilon), SiLU,
// pointwise. Steps past the audio are zeroed before the depthwise convolution reads across them.
ggml_tensor* FastConformerLayers::convolution(ggml_tensor* x, const std::string& prefix, ggml_tensor* stepMask) const
{
    ggml_context* ctx = m_ctx;
    const std::string conv = prefix + "conv.";
    ggml_tensor* cur = norm(x, prefix + "norm_conv");
    cur = ggml_mul_mat(ctx, weight(conv + "pointwise_conv1.weight"), cur);
    // The first half of the channels is the signal and the second half its gate. Both are views of
    // the same tensor, told apart by the byte offset.
    const int64_t half = cur->ne[0] / 2;
    ggml_tensor* signal = ggml_view_2d(ctx, cur, half, cur->ne[1], cur->nb[1], 0);
    ggml_tensor* gate = ggml_view_2d(ctx, cur, half, cur->ne[1], cur->nb[1], size_t(half) * cur->nb[0]);
    cur = ggml_mul(ctx, ggml_mul(ctx, signal, ggml_sigmoid(ctx, gate)), stepMask);

    cur = ggml_cont(ctx, ggml_transpose(ctx, cur));
    // Padding is added at the end only, so the first pad is rolled round to the front and a second
    // one added behind. A kernel of 9 gets 4 zeros on each side, the 8 extra steps that keep the
    // length and centre the kernel.
    const int pad = (m_parameters.convKernel - 1) / 2;
    cur = ggml_pad(ctx, cur, pad, 0, 0, 0);
    cur = ggml_roll(ctx, cur, pad, 0, 0, 0);
    cur = ggml_pad(ctx, cur, pad, 0, 0, 0);
    // This operation takes time innermost and returns channels innermost, so no transpose back is
    // needed.
    cur = ggml_ssm_conv(ctx, cur, weight(conv + "depthwise_conv.weight"));

    // Uses the stored mean and variance rather than those of the input, so a step's result does
    // not depend on the length of the audio.
    cur = ggml_sub(ctx, cur, weight(conv + "batch_norm.running_mean"));
    cur = ggml_div(ctx, cur, ggml_sqrt(ctx, weight(conv + "batch_norm.running_var")));
    cur = ggml_add(ctx, ggml_mul(ctx, cur, weight(conv + "batch_norm.weight")), weight(conv + "batch_norm.bias"));
    cur = ggml_silu(ctx, cur);
    cur = ggml_mul_mat(ctx, weight(conv + "pointwise_conv2.weight"), cur);
    return ggml_add(ctx, x, cur);
}

// The order is fixed by the trained weights. Each block adds its own residual, so only the final
// norm is applied here.
ggml_tensor* FastConformerLayers::layer(ggml_tensor* x, int index, const LayerInputs& inputs) const
{
    const std::string prefix = "encoder.layers." + std::to_string(index) + ".";
    ggml_tensor* cur = feedForward(x, prefix, "1");
    cur = selfAttention(cur, prefix, inputs);
    cur = convolution(cur, prefix, inputs.stepMask);
    cur = feedForward(cur, prefix, "2");
    return norm(cur, prefix + "norm_out");
}

}
