/*
 * Builds Whisper's audio encoder as a ggml graph and runs predictions on it. The pool calls
 * build() to make a workspace, which holds one graph with its input and output tensors, and
 * predict() hands the pool and those two tensors to the shared single-array path. The weights are
 * shared between the workspaces.
 */
#include "AudioEncoderFamily.h"

#include "WhisperLayers.h"

#include "mlrt/SingleArrayPrediction.h"
#include "mlrt/TransposedCopy.h"

#include <cmath>

namespace mlrt {

AudioEncoderFamily::AudioEncoderFamily(WhisperHyperParameters parameters, ModelDescription description,
                                       std::shared_ptr<Weights> weights, int threads)
    : m_parameters(parameters), m_description(std::move(description)), m_weights(std::move(weights)), m_threads(threads),
      m_pool([this] { return build(); })
{
}

// One pre-norm attention block with its residual: x is normalised for the attention and added back
// unnormalised at the end.
ggml_tensor* AudioEncoderFamily::selfAttention(ggml_context* ctx, ggml_tensor* x, const std::string& block) const
{
    const WhisperLayers layers(ctx, *m_weights);
    const int64_t frames = m_parameters.audioContext;
    const int64_t heads = m_parameters.audioHeads;
    const int64_t headSize = m_parameters.audioState / heads;
    ggml_tensor* cur = layers.norm(x, block + ".attn_ln");
    ggml_tensor* q = layers.linear(cur, block + ".attn.query");
    ggml_tensor* k = layers.linear(cur, block + ".attn.key", false);
    ggml_tensor* v = layers.linear(cur, block + ".attn.value");

    // Fused attention reads keys and values as half rows of one head each: [headSize, frames, heads].
    const auto byHead = [&](ggml_tensor* rows) {
        ggml_tensor* half = ggml_cast(ctx, rows, GGML_TYPE_F16);
        return ggml_view_3d(ctx, half, headSize, frames, heads, half->nb[1], size_t(headSize) * half->nb[0], 0);
    };
    // The query goes from [headSize, heads, frames] to [headSize, frames, heads], matching the
    // keys and values.
    ggml_tensor* Q = ggml_permute(ctx, ggml_reshape_3d(ctx, q, headSize, heads, frames), 0, 2, 1, 3);
    // No mask is given, so every frame attends to the whole clip. The scale is 1 / √headSize,
    // 0.125 for 64.
    ggml_tensor* attended = ggml_flash_attn_ext(ctx, Q, byHead(k), byHead(v), nullptr, 1.0f / std::sqrt(float(headSize)), 0.0f, 0.0f);
    cur = ggml_reshape_2d(ctx, attended, m_parameters.audioState, frames);
    return ggml_add(ctx, layers.linear(cur, block + ".attn.out"), x);
}

Result<std::unique_ptr<AudioEncoderFamily::Workspace>> AudioEncoderFamily::build()
{
    auto workspace = std::make_unique<Workspace>();
    workspace->graph = std::make_unique<ComputeGraph>(GraphMemory::shared(m_threads));
    ggml_context* ctx = workspace->graph->context();
    const WhisperLayers layers(ctx, *m_weights);
    workspace->mel = workspace->graph->input(GGML_TYPE_F32, {WhisperHyperParameters::melFrames, m_parameters.melCount}, "mel");

    ggml_tensor* cur = ggml_conv_1d_ph(ctx, layers.weight("encoder.conv1.weight"), workspace->mel, 1, 1);
    cur = ggml_gelu(ctx, ggml_add(ctx, cur, layers.weight("encoder.conv1.bias")));
    // Stride 2 halves the time axis, from 3000 mel frames to the 1500 the positional embedding
    // covers.
    cur = ggml_conv_1d_ph(ctx, layers.weight("encoder.conv2.weight"), cur, 2, 1);
    cur = ggml_gelu(ctx, ggml_add(ctx, cur, layers.weight("encoder.conv2.bias")));
    // The convolutions give frames innermost, while the transformer layers want one row of
    // channels per frame, hence the transpose before the embedding is added.
    cur = ggml_add(ctx, layers.weight("encoder.positional_embedding"), ggml_cont(ctx, ggml_transpose(ctx, cur)));

    for (int64_t layer = 0; layer < m_parameters.audioLayers; ++layer) {
        const std::string block = "encoder.blocks." + std::to_string(layer);
        cur = layers.feedForward(selfAttention(ctx, cur, block), block, true);
    }
    cur = layers.norm(cur, "encoder.ln_post");

    // The description lays frames innermost: [1, D, 1, frames].
    workspace->embeds = TransposedCopy::of(ctx, cur, GGML_TYPE_F16);
    if (Status finished = workspace->graph->finish({workspace->embeds}); !finished)
        return finished.error();
    return workspace;
}

Result<DictionaryFeatureProvider> AudioEncoderFamily::predict(const FeatureProvider& inputs)
{
    return predictSingleArray(m_pool, m_description, inputs, &Workspace::mel, &Workspace::embeds);
}

}
