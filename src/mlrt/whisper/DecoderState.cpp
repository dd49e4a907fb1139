/*
 * Keeps what a decoder needs between steps and lays it out as named inputs. A step runs in a fixed
 * order: inputs() prepares the arrays for one position, the caller runs the decoder, and store()
 * writes the returned keys and values at that same position. The next call to inputs() may then
 * unmask that slot. A prefilled run enters through storeRun(), the same path store() ends in.
 */
#include "DecoderState.h"

namespace mlrt {

namespace {

// Added to a score before the softmax, this leaves a weight of practically zero, and it still fits
// a half, whose largest magnitude is 65504.
constexpr double hidden = -10000.0;

}

Result<DecoderState> DecoderState::make(const ModelDescription& decoder)
{
    // The cache input alone sets every size: axis 1 is the channel count, axis 3 the number of
    // positions.
    const std::optional<FeatureDescription> keyCache = decoder.input("key_cache");
    if (!keyCache || keyCache->shape.size() != 4)
        return Error{Error::Code::invalidModel, "The decoder has no key_cache input of rank 4"};
    const int64_t embed = keyCache->shape[1];
    const int64_t length = keyCache->shape[3];
    DecoderState state;
    Result<MultiArray> arrays[] = {MultiArray::make({1}, ElementType::int32),
                                   MultiArray::make({1}, ElementType::int32),
                                   MultiArray::make({1, embed, 1, length}, ElementType::float16),
                                   MultiArray::make({1, embed, 1, length}, ElementType::float16),
                                   MultiArray::make({1, length}, ElementType::int32),
                                   MultiArray::make({1, length}, ElementType::float16)};
    for (const auto& array : arrays)
        if (!array)
            return array.error();
    state.m_ids = arrays[0].value();
    state.m_length = arrays[1].value();
    state.m_keys = arrays[2].value();
    state.m_values = arrays[3].value();
    state.m_updateMask = arrays[4].value();
    state.m_paddingMask = arrays[5].value();
    state.m_paddingMask.fill(hidden);
    return state;
}

std::shared_ptr<DictionaryFeatureProvider> DecoderState::inputs(int32_t token, int32_t position, const MultiArray& encoderOutput)
{
    const int64_t length = m_updateMask.shape()[1];
    m_ids.setValue(0, token);
    m_length.setValue(0, position);
    // Both masks are rewritten in full, so nothing depends on the previous step's position. With
    // length 5 and position 2 the update mask is 0 0 1 0 0 and the padding mask shows slots 0 to 2
    // and hides 3 and 4.
    for (int64_t i = 0; i < length; ++i) {
        m_updateMask.setValue(i, i == position ? 1 : 0);
        m_paddingMask.setValue(i, i <= position ? 0 : hidden);
    }
    return std::make_shared<DictionaryFeatureProvider>(std::map<std::string, FeatureValue>{
        {"input_ids", FeatureValue(m_ids)},
        {"cache_length", FeatureValue(m_length)},
        {"key_cache", FeatureValue(m_keys)},
        {"value_cache", FeatureValue(m_values)},
        {"kv_cache_update_mask", FeatureValue(m_updateMask)},
        {"encoder_output_embeds", FeatureValue(encoderOutput)},
        {"decoder_key_padding_mask", FeatureValue(m_paddingMask)}});
}

void DecoderState::store(const DictionaryFeatureProvider& outputs, int32_t position)
{
    const std::optional<MultiArray> keys = outputs.multiArray("key_cache_updates");
    const std::optional<MultiArray> values = outputs.multiArray("value_cache_updates");
    // Keys and values go in together or not at all, so a slot never pairs a new key with an old
    // value.
    if (keys && values)
        storeRun(*keys, *values, position);
}

void DecoderState::storeRun(const MultiArray& keys, const MultiArray& values, int32_t position)
{
    const int64_t embed = m_keys.shape()[1];
    const int64_t run = keys.shape()[3];
    // Positions are the innermost axis, so a run is a short strip in each channel's row, not one
    // block. The keys give the run length: the values must hold as many, and position + run must
    // stay within the cache.
    for (int64_t e = 0; e < embed; ++e) {
        for (int64_t i = 0; i < run; ++i) {
            m_keys.setValueAt({0, e, 0, position + i}, keys.valueAt({0, e, 0, i}));
            m_values.setValueAt({0, e, 0, position + i}, values.valueAt({0, e, 0, i}));
        }
    }
}

}
