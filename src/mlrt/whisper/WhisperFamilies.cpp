/*
 * Builds, from one set of hyper-parameters, what each Whisper model family must look like: its
 * input and output features, and the names, shapes and storage kinds of its weights. Both public
 * functions choose by the family string and only compute lists; they read no file. The encoder and
 * decoder lists come from the same block and attention helpers, so a renamed tensor there changes
 * both stacks. WhisperFamilyFactory compares a loaded model against these lists before it
 * constructs a family.
 */
#include "WhisperFamilies.h"

namespace mlrt::WhisperFamilies {

namespace {

using Kind = TensorSpec::Kind;

// Appends a layer norm and four square projections under one prefix. The key projection gets no
// bias entry, so graph code must ask for that product without one.
void attention(std::vector<TensorSpec>& specs, const std::string& prefix, int64_t state)
{
    specs.push_back({prefix + "_ln.weight", {state}, Kind::vector});
    specs.push_back({prefix + "_ln.bias", {state}, Kind::vector});
    for (const char* part : {".query", ".key", ".value", ".out"}) {
        specs.push_back({prefix + part + ".weight", {state, state}, Kind::matrix});
        // The comparison goes through std::string because comparing two char pointers would
        // compare addresses, not text.
        if (std::string(part) != ".key")
            specs.push_back({prefix + part + ".bias", {state}, Kind::vector});
    }
}

// Appends the feed-forward tensors and the self-attention; cross adds a second attention part,
// which decoder blocks use to attend to the encoder's output.
void block(std::vector<TensorSpec>& specs, const std::string& prefix, int64_t state, bool cross)
{
    specs.push_back({prefix + ".mlp_ln.weight", {state}, Kind::vector});
    specs.push_back({prefix + ".mlp_ln.bias", {state}, Kind::vector});
    // Shapes put the input width first, as ggml_mul_mat needs it. With state 384 this weight is
    // {384, 1536} and widens 384 values to 1536; mlp.2 is {1536, 384} and brings them back.
    specs.push_back({prefix + ".mlp.0.weight", {state, 4 * state}, Kind::matrix});
    specs.push_back({prefix + ".mlp.0.bias", {4 * state}, Kind::vector});
    specs.push_back({prefix + ".mlp.2.weight", {4 * state, state}, Kind::matrix});
    specs.push_back({prefix + ".mlp.2.bias", {state}, Kind::vector});
    attention(specs, prefix + ".attn", state);
    if (cross)
        attention(specs, prefix + ".cross_attn", state);
}

std::vector<TensorSpec> encoderTensors(const WhisperHyperParameters& p)
{
    const int64_t state = p.audioState;
    // Convolution weights are kernel width, input channels, output channels. Their biases are {1,
    // state} rather than {state}, so that ggml can repeat them along the frames.
    std::vector<TensorSpec> specs{
        {"encoder.positional_embedding", {state, p.audioContext}, Kind::vector},
        {"encoder.conv1.weight", {3, p.melCount, state}, Kind::half},
        {"encoder.conv1.bias", {1, state}, Kind::vector},
        {"encoder.conv2.weight", {3, state, state}, Kind::half},
        {"encoder.conv2.bias", {1, state}, Kind::vector},
        {"encoder.ln_post.weight", {state}, Kind::vector},
        {"encoder.ln_post.bias", {state}, Kind::vector},
    };
    for (int64_t layer = 0; layer < p.audioLayers; ++layer)
        block(specs, "encoder.blocks." + std::to_string(layer), state, false);
    return specs;
}

std::vector<TensorSpec> decoderTensors(const WhisperHyperParameters& p)
{
    const int64_t state = p.textState;
    // No separate output projection is listed: the token embedding is the one tensor here that has
    // the vocabulary as a dimension.
    std::vector<TensorSpec> specs{
        {"decoder.positional_embedding", {state, p.textContext}, Kind::vector},
        {"decoder.token_embedding.weight", {state, p.vocabularySize}, Kind::table},
        {"decoder.ln.weight", {state}, Kind::vector},
        {"decoder.ln.bias", {state}, Kind::vector},
    };
    for (int64_t layer = 0; layer < p.textLayers; ++layer)
        block(specs, "decoder.blocks." + std::to_string(layer), state, true);
    return specs;
}

FeatureDescription feature(std::string name, ElementType type, std::vector<int64_t> shape)
{
    return FeatureDescription{std::move(name), type, std::move(shape)};
}

}

// A family name that matches no branch gives a description with that name and no features.
ModelDescription description(const std::string& family, const WhisperHyperParameters& p)
{
    // The caches stack all decoder layers in one dimension: 4 layers of width 384 give embed 1536.
    const int64_t embed = p.textLayers * p.textState;
    const int64_t length = p.cacheLength;
    ModelDescription d;
    d.family = family;
    if (family == melSpectrogram) {
        d.inputs = {feature("audio", ElementType::float32, {WhisperHyperParameters::windowSamples})};
        d.outputs = {feature("melspectrogram_features", ElementType::float32, {1, p.melCount, 1, WhisperHyperParameters::melFrames})};
    } else if (family == audioEncoder) {
        d.inputs = {feature("melspectrogram_features", ElementType::float32, {1, p.melCount, 1, WhisperHyperParameters::melFrames})};
        d.outputs = {feature("encoder_output_embeds", ElementType::float16, {1, p.audioState, 1, p.audioContext})};
    } else if (family == textDecoder) {
        d.inputs = {feature("input_ids", ElementType::int32, {1}),
                    feature("cache_length", ElementType::int32, {1}),
                    feature("key_cache", ElementType::float16, {1, embed, 1, length}),
                    feature("value_cache", ElementType::float16, {1, embed, 1, length}),
                    feature("kv_cache_update_mask", ElementType::int32, {1, length}),
                    feature("encoder_output_embeds", ElementType::float16, {1, p.audioState, 1, p.audioContext}),
                    feature("decoder_key_padding_mask", ElementType::float16, {1, length})};
        // A run takes one token, so the updates are one position wide while the cache inputs hold
        // all length positions.
        d.outputs = {feature("logits", ElementType::float32, {1, 1, p.vocabularySize}),
                     feature("key_cache_updates", ElementType::float16, {1, embed, 1, 1}),
                     feature("value_cache_updates", ElementType::float16, {1, embed, 1, 1}),
                     feature("alignment_heads_weights", ElementType::float16, {1, p.audioContext})};
    } else if (family == contextPrefill) {
        d.inputs = {feature("task", ElementType::int32, {1}), feature("language", ElementType::int32, {1})};
        d.outputs = {feature("key_cache_prefill", ElementType::float16, {1, embed, 1, WhisperHyperParameters::prefillLength}),
                     feature("value_cache_prefill", ElementType::float16, {1, embed, 1, WhisperHyperParameters::prefillLength})};
    }
    return d;
}

// A name other than the first three falls through to the prefill tables, so callers must pass a
// known family.
std::vector<TensorSpec> tensors(const std::string& family, const WhisperHyperParameters& p)
{
    if (family == melSpectrogram)
        return {{"mel_filters", {p.fftBins, p.melCount}, Kind::vector}};
    if (family == audioEncoder)
        return encoderTensors(p);
    if (family == textDecoder)
        return decoderTensors(p);
    const int64_t embed = p.textLayers * p.textState;
    // With 99 languages and embed 1536 each table is {3, 1536, 99, 2}, which is 912384 values.
    return {{"prefill.key", {WhisperHyperParameters::prefillLength, embed, p.languageCount, 2}, Kind::half},
            {"prefill.value", {WhisperHyperParameters::prefillLength, embed, p.languageCount, 2}, Kind::half}};
}

}
