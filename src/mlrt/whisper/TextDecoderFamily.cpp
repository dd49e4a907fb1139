/*
 * Runs one token per call through a Whisper text decoder whose graph is built once per workspace
 * and then reused. The pool calls build() to make a workspace with fixed tensor shapes;
 * selfAttention() and crossAttention() add the layers to its graph. For a call, predict() checks
 * the small inputs, fetches the cross-attention keys and values for the encoder output, leases a
 * workspace and points its tensors at that memory and the caller's caches. Binding has to be
 * complete before the graph is computed, since the tensors keep addresses from build() or an
 * earlier call until then.
 */
#include "TextDecoderFamily.h"

#include "CachedSelfAttention.h"
#include "WhisperLayers.h"

#include "mlrt/TensorCopy.h"

#include <cmath>
#include <iterator>
#include <limits>

namespace mlrt {

namespace {

// Indexes into m_description.inputs, so the order here has to follow the order in which the
// description lists its inputs.
enum Input { inputIds, cacheLength, keyCacheInput, valueCacheInput, updateMask, encoderOutput, paddingMask };

Error inputError(const std::string& message)
{
    return Error{Error::Code::invalidInput, message};
}

void bind(ggml_tensor* tensor, const void* data)
{
    ComputeGraph::bind(tensor, data);
}

}

// The pool's factory captures `this` and build() reads the parameters, weights and thread count.
// The pool is therefore declared last in the class, after the members it depends on, and the
// object must keep its address while the pool can still build.
TextDecoderFamily::TextDecoderFamily(WhisperHyperParameters parameters, ModelDescription description,
                                     std::shared_ptr<Weights> weights, int threads)
    : m_parameters(parameters), m_description(std::move(description)), m_weights(weights), m_threads(threads),
      m_crossCache(parameters, weights, threads), m_pool([this] { return build(); })
{
}

// Attention over the caller's cache plus the new token. The cache's slot the token is written to still
// holds stale values, so the mask hides it and the token's own key and value join as one more position.
ggml_tensor* TextDecoderFamily::selfAttention(ggml_context* ctx, Workspace& w, ggml_tensor* x, int64_t layer) const
{
    const WhisperLayers layers(ctx, *m_weights);
    const std::string block = "decoder.blocks." + std::to_string(layer);
    const int64_t state = m_parameters.textState;
    const int64_t heads = m_parameters.textHeads;
    const int64_t headSize = state / heads;
    const int64_t length = m_parameters.cacheLength;
    // One of two equal factors whose product is the usual 1/sqrt(headSize): for a head size of 64
    // each is about 0.354, and its square is 1/8. The new key is scaled before it is stored, so
    // the key update handed to the caller already carries the factor and must not be scaled again.
    const float scale = std::pow(float(headSize), -0.25f);

    ggml_tensor* cur = layers.norm(x, block + ".attn_ln");
    ggml_tensor* q = layers.linear(cur, block + ".attn.query");
    ggml_tensor* k = ggml_scale(ctx, layers.linear(cur, block + ".attn.key", false), scale);
    ggml_tensor* v = layers.linear(cur, block + ".attn.value");
    const size_t half = sizeof(uint16_t);
    // ggml_cpy converts to half precision and returns a view of its destination. keyUpdates is a
    // plain tensor with no operation behind it, so these copies enter the graph only because
    // attend() receives their results; passing k and v instead would leave the updates unwritten.
    // With a state of 384, layer 2 fills elements 768 to 1151.
    ggml_tensor* k16 = ggml_cpy(ctx, k, ggml_view_1d(ctx, w.keyUpdates, state, size_t(layer * state) * half));
    ggml_tensor* v16 = ggml_cpy(ctx, v, ggml_view_1d(ctx, w.valueUpdates, state, size_t(layer * state) * half));

    // Each layer owns `state` rows of `length` positions. With 384 channels and 224 positions,
    // layer 1 starts 384 * 224 * 2 = 172032 bytes in.
    const size_t layerOffset = size_t(layer * state * length) * half;
    ggml_tensor* keys = ggml_view_2d(ctx, w.keyCache, length, state, size_t(length) * half, layerOffset);
    ggml_tensor* values = ggml_view_2d(ctx, w.valueCache, length, state, size_t(length) * half, layerOffset);
    ggml_tensor* attended = CachedSelfAttention::attend(ctx, q, k16, v16, keys, values, w.mask, heads);
    cur = layers.linear(ggml_reshape_2d(ctx, attended, state, 1), block + ".attn.out");
    return ggml_add(ctx, cur, x);
}

// Fused layers use ggml's flash attention, which does not expose its weights; the others spell out
// the softmax so that the weights can feed the alignment output. A fused layer leaves *headWeights
// untouched, so the caller has to set it to null first.
ggml_tensor* TextDecoderFamily::crossAttention(ggml_context* ctx, Workspace& w, ggml_tensor* x, int64_t layer,
                                               ggml_tensor** headWeights) const
{
    const WhisperLayers layers(ctx, *m_weights);
    const std::string block = "decoder.blocks." + std::to_string(layer);
    const int64_t state = m_parameters.textState;
    const int64_t heads = m_parameters.textHeads;
    const int64_t headSize = state / heads;
    const int64_t frames = m_parameters.audioContext;
    const size_t half = sizeof(uint16_t);

    ggml_tensor* cur = layers.norm(x, block + ".cross_attn_ln");
    ggml_tensor* q = ggml_reshape_3d(ctx, layers.linear(cur, block + ".cross_attn.query"), headSize, 1, heads);
    const size_t headBytes = size_t(headSize) * half;
    // Heads lie side by side within a frame, so the step between frames is a whole state and the
    // step between heads is one head size. With 6 heads of 64 channels, head 1 starts 128 bytes in
    // and its next frame follows 768 bytes later.
    ggml_tensor* keys = ggml_view_3d(ctx, w.crossKeys[size_t(layer)], headSize, frames, heads, size_t(state) * half, headBytes, 0);
    const float scale = std::pow(float(headSize), -0.25f);
    ggml_tensor* attended = nullptr;
    if (m_parameters.crossAttentionFused(layer)) {
        // Here the values have the same layout as the keys, channels first, as flash attention
        // expects.
        ggml_tensor* values = ggml_view_3d(ctx, w.crossValues[size_t(layer)], headSize, frames, heads, size_t(state) * half, headBytes, 0);
        attended = ggml_flash_attn_ext(ctx, q, keys, values, nullptr, scale, 0.0f, 0.0f);
    } else {
        // Here the values are stored transposed, frames first, because ggml_mul_mat sums over the
        // first dimension and the weights below run over frames. A head's channels are now
        // consecutive rows, so head h starts at element h * frames * headSize.
        ggml_tensor* values = ggml_view_3d(ctx, w.crossValues[size_t(layer)], frames, headSize, heads, size_t(frames) * half,
                                           size_t(frames * headSize) * half, 0);
        ggml_tensor* weights = ggml_soft_max_ext(ctx, ggml_mul_mat(ctx, keys, q), nullptr, scale, 0.0f);
        attended = ggml_mul_mat(ctx, values, weights);
        // Each head's weights are one row of frames; one product with the heads' shares sums the aligned
        // ones, already divided by the model's count of aligned heads.
        std::vector<float>& shares = w.headShares.emplace_back(size_t(heads), 0.0f);
        // With six aligned heads in the model, two of them in this layer, those two get 1/6 each
        // and the rest stay zero. Adding up the layers then gives the mean without a final
        // division.
        for (int64_t head : m_parameters.alignedHeads(layer))
            shares[size_t(head)] = 1.0f / float(m_parameters.alignedHeadCount());
        ggml_tensor* share = w.graph->input(GGML_TYPE_F32, {1, heads}, "head_shares");
        // Bound once, while building, and not again in predict(), so the shares have to live in
        // the workspace as long as its graph.
        bind(share, shares.data());
        *headWeights = ggml_out_prod(ctx, ggml_reshape_2d(ctx, weights, frames, heads), share);
    }
    cur = layers.linear(ggml_reshape_2d(ctx, attended, state, 1), block + ".cross_attn.out");
    return ggml_add(ctx, cur, x);
}

// Shapes depend only on the hyperparameters, which lets one graph serve any token, position and
// encoder output. What changes between calls is the bound memory and the contents of the small
// input tensors.
Result<std::unique_ptr<TextDecoderFamily::Workspace>> TextDecoderFamily::build()
{
    auto w = std::make_unique<Workspace>();
    w->headShares.reserve(size_t(m_parameters.textLayers)); // bound shares must not move
    w->graph = std::make_unique<ComputeGraph>(m_threads);
    ggml_context* ctx = w->graph->context();
    const WhisperLayers layers(ctx, *m_weights);
    const int64_t state = m_parameters.textState;
    const int64_t embed = state * m_parameters.textLayers;
    const int64_t length = m_parameters.cacheLength;

    w->token = w->graph->input(GGML_TYPE_I32, {1}, "input_ids");
    w->position = w->graph->input(GGML_TYPE_I32, {1}, "cache_length");
    // One entry per cache position and a last one for the new token itself.
    w->mask = w->graph->input(GGML_TYPE_F32, {length + 1, 1}, "mask");
    // Caches and cross-attention tensors point at memory bound anew for each prediction.
    w->keyScratch = std::make_unique_for_overwrite<uint16_t[]>(size_t(embed * length));
    w->valueScratch = std::make_unique_for_overwrite<uint16_t[]>(size_t(embed * length));
    w->keyCache = w->graph->input(GGML_TYPE_F16, {length, embed}, "key_cache");
    w->valueCache = w->graph->input(GGML_TYPE_F16, {length, embed}, "value_cache");
    bind(w->keyCache, w->keyScratch.get());
    bind(w->valueCache, w->valueScratch.get());
    for (int64_t layer = 0; layer < m_parameters.textLayers; ++layer) {
        w->crossKeys.push_back(w->graph->input(GGML_TYPE_F16, {state, m_parameters.audioContext}, "cross_keys"));
        const bool fused = m_parameters.crossAttentionFused(layer);
        // The two shapes have to agree with the views crossAttention() takes and with the layout
        // of the entries from m_crossCache; a swapped pair has the same byte size, so a size check
        // would not notice.
        w->crossValues.push_back(w->graph->input(GGML_TYPE_F16, {fused ? state : m_parameters.audioContext, fused ? m_parameters.audioContext : state},
                                                 "cross_values"));
        // Only a placeholder address: predict() rebinds the cross-attention tensors to the cache
        // entry before it computes.
        bind(w->crossKeys.back(), w->keyScratch.get());
        bind(w->crossValues.back(), w->keyScratch.get());
    }
    w->keyUpdates = ggml_new_tensor_1d(ctx, GGML_TYPE_F16, embed);
    w->valueUpdates = ggml_new_tensor_1d(ctx, GGML_TYPE_F16, embed);

    ggml_tensor* cur = ggml_add(ctx, ggml_get_rows(ctx, layers.weight("decoder.token_embedding.weight"), w->token),
                                ggml_get_rows(ctx, layers.weight("decoder.positional_embedding"), w->position));
    for (int64_t layer = 0; layer < m_parameters.textLayers; ++layer) {
        ggml_tensor* headWeights = nullptr;
        cur = selfAttention(ctx, *w, cur, layer);
        cur = crossAttention(ctx, *w, cur, layer, &headWeights);
        // Fused layers leave the pointer null and add nothing. The others arrive already weighted,
        // so plain addition is enough.
        if (headWeights)
            w->alignment = w->alignment ? ggml_add(ctx, w->alignment, headWeights) : headWeights;
        cur = layers.feedForward(cur, "decoder.blocks." + std::to_string(layer));
    }
    cur = layers.norm(cur, "decoder.ln");
    // The token embedding doubles as the output projection, giving one score per vocabulary row.
    w->logits = ggml_mul_mat(ctx, layers.weight("decoder.token_embedding.weight"), cur);
    if (Status finished = w->graph->finish({w->logits, w->keyUpdates, w->valueUpdates, w->alignment}); !finished)
        return finished.error();
    return w;
}

Result<TextDecoderFamily::Step> TextDecoderFamily::readStep(const FeatureProvider& inputs) const
{
    Step step;
    Result<MultiArray> ids = TensorCopy::requireInput(inputs, m_description.inputs[inputIds]);
    Result<MultiArray> position = TensorCopy::requireInput(inputs, m_description.inputs[cacheLength]);
    Result<MultiArray> slots = TensorCopy::requireInput(inputs, m_description.inputs[updateMask]);
    for (const auto* input : {&ids, &position, &slots})
        if (!*input)
            return input->error();
    const double token = ids.value().value(0);
    // Written as a negated range check so that NaN, for which both comparisons are false, is
    // rejected too. The check has to precede the casts to int32_t, which are undefined for values
    // out of range; a fraction such as 3.7 passes and is cut to 3.
    if (!(token >= 0 && token < double(m_parameters.vocabularySize)))
        return inputError("input_ids holds " + std::to_string(token) + ", outside the vocabulary");
    const double at = position.value().value(0);
    if (!(at >= 0 && at < double(m_parameters.textContext)))
        return inputError("cache_length holds " + std::to_string(at) + ", outside the decoder's context");
    step.token = int32_t(token);
    step.position = int32_t(at);
    step.updateSlot = -1;
    // The first nonzero entry wins and later ones are ignored: 0, 0, 1, 1 gives slot 2. The slot
    // is independent of the position, which only picks the positional embedding.
    for (int64_t i = 0; i < m_parameters.cacheLength && step.updateSlot < 0; ++i)
        if (slots.value().value(i) != 0)
            step.updateSlot = i;
    if (step.updateSlot < 0)
        return inputError("kv_cache_update_mask marks no cache position for the new token");
    return step;
}

// A cache that is bound in place is read during compute(), so the caller's memory must stay valid
// and unchanged until predict() has computed.
Status TextDecoderFamily::bindCaches(Workspace& w, const FeatureProvider& inputs, const Step& step) const
{
    Result<MultiArray> keys = TensorCopy::requireInput(inputs, m_description.inputs[keyCacheInput]);
    Result<MultiArray> values = TensorCopy::requireInput(inputs, m_description.inputs[valueCacheInput]);
    Result<MultiArray> padding = TensorCopy::requireInput(inputs, m_description.inputs[paddingMask]);
    for (const auto* input : {&keys, &values, &padding})
        if (!*input)
            return input->error();
    // Contiguous half caches are read where they lie; others are copied into the workspace's own.
    const auto place = [](const MultiArray& array, ggml_tensor* tensor, uint16_t* scratch) {
        if (array.type() == ElementType::float16 && array.isContiguous())
            return bind(tensor, array.data());
        TensorCopy::toBuffer(array, scratch, GGML_TYPE_F16);
        bind(tensor, scratch);
    };
    place(keys.value(), w.keyCache, w.keyScratch.get());
    place(values.value(), w.valueCache, w.valueScratch.get());

    // The padding is copied first because the two single writes after it must prevail. With 224
    // cache positions and slot 3, entry 3 becomes minus infinity and entry 224 becomes 0, so the
    // token sees itself through the extra position and not through the stale slot.
    auto* mask = static_cast<float*>(w.mask->data);
    TensorCopy::toBuffer(padding.value(), mask, GGML_TYPE_F32);
    mask[step.updateSlot] = -std::numeric_limits<float>::infinity();
    mask[m_parameters.cacheLength] = 0.0f;
    static_cast<int32_t*>(w.token->data)[0] = step.token;
    static_cast<int32_t*>(w.position->data)[0] = step.position;
    return {};
}

Result<DictionaryFeatureProvider> TextDecoderFamily::predict(const FeatureProvider& inputs)
{
    Result<Step> step = readStep(inputs);
    if (!step)
        return step.error();
    Result<MultiArray> embeds = TensorCopy::requireInput(inputs, m_description.inputs[encoderOutput]);
    if (!embeds)
        return embeds.error();
    // Fetched before a workspace is leased, so a failure up to here does not occupy one. The graph
    // reads the entry's memory directly, and `cross` stays in scope until the computation is over.
    auto cross = m_crossCache.entryFor(embeds.value());
    if (!cross)
        return cross.error();
    auto lease = m_pool.acquire();
    if (!lease)
        return lease.error();
    Workspace& w = **lease.value();
    if (Status bound = bindCaches(w, inputs, step.value()); !bound)
        return bound.error();
    for (size_t layer = 0; layer < w.crossKeys.size(); ++layer) {
        bind(w.crossKeys[layer], cross.value()->keys[layer]->data);
        bind(w.crossValues[layer], cross.value()->values[layer]->data);
    }
    if (Status computed = w.graph->compute(); !computed)
        return computed.error();

    std::map<std::string, FeatureValue> outputs;
    // The order has to match m_description.outputs, because the same index picks both the tensor
    // and its name. The lease is still held here, so no other call can overwrite the results while
    // they are read.
    const ggml_tensor* results[] = {w.logits, w.keyUpdates, w.valueUpdates, w.alignment};
    for (size_t i = 0; i < std::size(results); ++i) {
        Result<MultiArray> array = TensorCopy::fromTensor(results[i], m_description.outputs[i]);
        if (!array)
            return array.error();
        outputs.emplace(m_description.outputs[i].name, FeatureValue(array.value()));
    }
    return DictionaryFeatureProvider(std::move(outputs));
}

}
