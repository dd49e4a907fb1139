#include "KokoroLayers.h"

#include "mlrt/diarisation/DiarisationLayers.h"

namespace mlrt::KokoroLayers {

namespace {

constexpr float textEncoderNormEpsilon = 1e-5f;
constexpr float textEncoderSlope = 0.2f;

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
    ggml_tensor* bias[2] = {ggml_add(ctx, weights.get(name + ".bias_ih_l0"), weights.get(name + ".bias_hh_l0")),
                            ggml_add(ctx, weights.get(name + ".bias_ih_l0_reverse"), weights.get(name + ".bias_hh_l0_reverse"))};
    ggml_tensor* y = DiarisationLayers::bidirectionalLstm(ctx, ggml_reshape_3d(ctx, x, x->ne[0], x->ne[1], 1), input, recurrent, bias);
    return ggml_reshape_2d(ctx, y, y->ne[0], y->ne[1]);
}

ggml_tensor* conv1dSame(ggml_context* ctx, const Weights& weights, ggml_tensor* x, const std::string& name)
{
    ggml_tensor* kernel = weights.get(name + ".weight");  // [width, in, out]
    const int padding = int(kernel->ne[0] - 1) / 2;
    ggml_tensor* timeMajor = ggml_cont(ctx, ggml_transpose(ctx, x));  // [time, in]
    ggml_tensor* columns = ggml_im2col(ctx, kernel, timeMajor, 1, 0, padding, 0, 1, 0, false, GGML_TYPE_F32);
    columns = ggml_reshape_2d(ctx, columns, columns->ne[0], columns->ne[1]);  // [in * width, time]
    ggml_tensor* y = ggml_mul_mat(ctx, ggml_reshape_2d(ctx, kernel, kernel->ne[0] * kernel->ne[1], kernel->ne[2]), columns);
    return ggml_add(ctx, y, weights.get(name + ".bias"));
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
    return ggml_get_rows(ctx, x, frameTokens);
}

}
