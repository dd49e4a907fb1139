/*
 * Turns token ids, a style vector and a speed into a duration for each token, plus the features
 * those durations were predicted from. durations() checks its inputs, leases a workspace for the
 * exact token count, copies the inputs into the graph's tensors, computes, and copies both results
 * out. build() wires such a workspace: textEncoder(), then the duration features, then
 * durationPredictor(), then the division by the speed. The shape checks come first because the
 * graph's views and copies rely on them.
 */
#include "KokoroTextGraph.h"

#include "KokoroLayers.h"
#include "KokoroModelWriter.h"

#include <cmath>
#include <cstring>

namespace mlrt {

namespace {

// Added to the variance in the norms of this graph, so a vector of equal values does not divide by
// zero.
constexpr float textNormEpsilon = 1e-12f;
const std::string& textLayerName = KokoroModelWriter::sharedTextLayer;

// The tanh form of GELU the text encoder was trained with, in f32 (ggml's own goes through an f16 table).
ggml_tensor* geluTanh(ggml_context* ctx, ggml_tensor* x)
{
    // The gate is 0.5 * (1 + tanh(sqrt(2 / pi) * (x + 0.044715 * x^3))). For x = 1 the inner value
    // is about 0.834, its tanh 0.682 and the gate 0.841, so the result is 0.841.
    const float root = std::sqrt(2.0f / float(M_PI));
    ggml_tensor* cube = ggml_mul(ctx, ggml_sqr(ctx, x), x);
    ggml_tensor* inner = ggml_scale(ctx, ggml_add(ctx, x, ggml_scale(ctx, cube, 0.044715f)), root);
    ggml_tensor* gate = ggml_scale_bias(ctx, ggml_tanh(ctx, inner), 0.5f, 0.5f);
    return ggml_mul(ctx, x, gate);
}

}

// The workspace factory captures this, so the object must stay at one address for as long as its
// pools can build graphs.
KokoroTextGraph::KokoroTextGraph(KokoroHyperParameters parameters, std::shared_ptr<Weights> weights, int threads)
    : m_parameters(parameters), m_weights(std::move(weights)), m_threads(threads),
      m_workspaces([this](int64_t tokens) { return build(tokens); })
{
}

ggml_tensor* KokoroTextGraph::linear(ggml_context* ctx, ggml_tensor* x, const std::string& name) const
{
    return KokoroLayers::linear(ctx, *m_weights, x, name);
}

ggml_tensor* KokoroTextGraph::layerNorm(ggml_context* ctx, ggml_tensor* x, const std::string& name, float epsilon) const
{
    return KokoroLayers::layerNorm(ctx, x, weight(name + ".weight"), weight(name + ".bias"), epsilon);
}

// x [state, tokens] through self-attention and the feed-forward block, each with its residual and norm.
ggml_tensor* KokoroTextGraph::textLayer(ggml_context* ctx, ggml_tensor* x) const
{
    const int64_t tokens = x->ne[1];
    const int64_t heads = m_parameters.textHeads;
    const int64_t width = m_parameters.textState / heads;
    // Splits the state into heads: 768 values over 12 heads would give [64, 12, tokens]. The state
    // must divide evenly by the heads, or the reshape has the wrong element count.
    auto split = [&](const std::string& name) {
        return ggml_reshape_3d(ctx, linear(ctx, x, textLayerName + "attention." + name), width, heads, tokens);
    };
    ggml_tensor* q = ggml_cont(ctx, ggml_permute(ctx, split("query"), 0, 2, 1, 3));   // [width, tokens, heads]
    ggml_tensor* k = ggml_cont(ctx, ggml_permute(ctx, split("key"), 0, 2, 1, 3));     // [width, tokens, heads]
    // The values are laid out with tokens innermost, unlike q and k, because ggml_mul_mat sums
    // over the first dimension and the weighted sum below runs over tokens.
    ggml_tensor* v = ggml_cont(ctx, ggml_permute(ctx, split("value"), 1, 2, 0, 3));   // [tokens, width, heads]
    // The product is [key tokens, query tokens, heads], so the softmax normalises over the keys.
    // There is no mask: padding ids would be attended to like real ones.
    ggml_tensor* scores = ggml_soft_max_ext(ctx, ggml_mul_mat(ctx, k, q), nullptr, 1.0f / std::sqrt(float(width)), 0.0f);
    // Back to [width, heads, tokens], made contiguous so that the reshape can join the heads into
    // one state again.
    ggml_tensor* context = ggml_cont(ctx, ggml_permute(ctx, ggml_mul_mat(ctx, v, scores), 0, 2, 1, 3));
    context = ggml_reshape_2d(ctx, context, m_parameters.textState, tokens);
    ggml_tensor* attended = ggml_add(ctx, x, linear(ctx, context, textLayerName + "attention.dense"));
    // The norm follows the residual sum rather than preceding the sublayer, and the feed-forward
    // block reads this normed value both as its input and as its residual.
    attended = layerNorm(ctx, attended, textLayerName + "attention.LayerNorm", textNormEpsilon);
    ggml_tensor* fed = linear(ctx, geluTanh(ctx, linear(ctx, attended, textLayerName + "ffn")), textLayerName + "ffn_output");
    return layerNorm(ctx, ggml_add(ctx, fed, attended), textLayerName + "full_layer_layer_norm", textNormEpsilon);
}

// ids [tokens] to the projected encoding [hidden, tokens].
ggml_tensor* KokoroTextGraph::textEncoder(ggml_context* ctx, ggml_tensor* ids) const
{
    const int64_t tokens = ids->ne[0];
    ggml_tensor* positions = weight("bert.embeddings.position_embeddings.weight");
    ggml_tensor* types = weight("bert.embeddings.token_type_embeddings.weight");
    ggml_tensor* x = ggml_get_rows(ctx, weight("bert.embeddings.word_embeddings.weight"), ids);
    // Takes the first rows of the position table, one per token. The token limit checked in
    // durations() keeps this view inside the table.
    x = ggml_add(ctx, x, ggml_view_2d(ctx, positions, positions->ne[0], tokens, positions->nb[1], 0));
    // Row 0 of the type table is broadcast over the tokens, so the whole input counts as a single
    // segment.
    x = ggml_add(ctx, x, ggml_view_1d(ctx, types, types->ne[0], 0));
    x = layerNorm(ctx, x, "bert.embeddings.LayerNorm", textNormEpsilon);
    x = linear(ctx, x, "bert.encoder.embedding_hidden_mapping_in");
    // The passes run through the same weights, since textLayer() takes no layer number; a change
    // to one tensor name affects every pass.
    for (int64_t layer = 0; layer < m_parameters.textLayers; ++layer)
        x = textLayer(ctx, x);
    return linear(ctx, x, "bert_encoder");
}

// The duration encoder's features [hidden + style, tokens] to durations [tokens], before the speed.
ggml_tensor* KokoroTextGraph::durationPredictor(ggml_context* ctx, ggml_tensor* features) const
{
    ggml_tensor* x = KokoroLayers::lstm(ctx, *m_weights, features, "predictor.lstm");
    // Each output is a value between 0 and 1, and their sum is the duration, so it cannot exceed
    // the number of outputs. Outputs of 0.9, 0.8 and 0.1 make 1.8 frames.
    x = ggml_sigmoid(ctx, linear(ctx, x, "predictor.duration_proj.linear_layer"));
    return ggml_sum_rows(ctx, x);
}

// The token count is fixed into the tensor shapes here, so a workspace serves inputs of that
// length only. If finishing the graph fails, the half-built workspace is released on return.
Result<std::unique_ptr<KokoroTextGraph::Workspace>> KokoroTextGraph::build(int64_t tokens)
{
    auto workspace = std::make_unique<Workspace>();
    workspace->graph = std::make_unique<ComputeGraph>(m_threads);
    ggml_context* ctx = workspace->graph->context();
    workspace->ids = workspace->graph->input(GGML_TYPE_I32, {tokens}, "input_ids");
    workspace->style = workspace->graph->input(GGML_TYPE_F32, {m_parameters.style}, "style");
    workspace->speed = workspace->graph->input(GGML_TYPE_F32, {1}, "speed");
    workspace->features = KokoroLayers::durationFeatures(ctx, *m_weights, m_parameters, textEncoder(ctx, workspace->ids), workspace->style);
    // The one-element speed is broadcast over the tokens: 1.8 frames at speed 1.5 become 1.2. The
    // features are left untouched by the speed.
    workspace->durations = ggml_div(ctx, durationPredictor(ctx, workspace->features), workspace->speed);
    // The features are an intermediate step of the durations, but are named as a result too
    // because durations() reads them after the computation.
    if (Status finished = workspace->graph->finish({workspace->durations, workspace->features}); !finished)
        return finished.error();
    return workspace;
}

Result<KokoroTextGraph::Durations> KokoroTextGraph::durations(const std::vector<int32_t>& ids, const std::vector<float>& style, float speed)
{
    const auto tokens = int64_t(ids.size());
    if (tokens < 1 || tokens > m_parameters.positions)
        return Error{Error::Code::invalidInput, "Kokoro takes 1 to " + std::to_string(m_parameters.positions) + " tokens, not "
                                                    + std::to_string(tokens)};
    // Ids index the rows of the word embedding table, so one outside it has to be turned away
    // before the graph runs.
    for (const int32_t id : ids)
        if (id < 0 || id >= m_parameters.tokens)
            return Error{Error::Code::invalidInput, "Token id " + std::to_string(id) + " is outside the vocabulary"};
    if (int64_t(style.size()) != m_parameters.style)
        return Error{Error::Code::invalidInput, "The style has " + std::to_string(style.size()) + " values, expected "
                                                    + std::to_string(m_parameters.style)};
    // Written as a negated comparison so that NaN is refused along with zero and negative speeds;
    // isfinite then catches infinity.
    if (!(speed > 0.0f) || !std::isfinite(speed))
        return Error{Error::Code::invalidInput, "The speed must be a positive number"};
    // The lease is held until the function returns. The results are copied into vectors before
    // that, so the caller holds nothing that points into the workspace.
    auto lease = m_workspaces.pool(tokens).acquire();
    if (!lease)
        return lease.error();
    Workspace& workspace = **lease.value();
    // The three inputs are written on each call, as a reused workspace may still hold those of an
    // earlier one. The sizes checked above match the tensors built for this token count.
    std::memcpy(workspace.ids->data, ids.data(), ids.size() * sizeof(int32_t));
    std::memcpy(workspace.style->data, style.data(), style.size() * sizeof(float));
    std::memcpy(workspace.speed->data, &speed, sizeof(float));
    if (Status computed = workspace.graph->compute(); !computed)
        return computed.error();
    const auto* frames = static_cast<const float*>(workspace.durations->data);
    const auto* features = static_cast<const float*>(workspace.features->data);
    return Durations{std::vector<float>(frames, frames + tokens), std::vector<float>(features, features + ggml_nelements(workspace.features))};
}

}
