#pragma once

#include "mlrt/DictionaryFeatureProvider.h"
#include "mlrt/ModelDescription.h"
#include "mlrt/MultiArray.h"
#include "mlrt/Result.h"

#include <cstdint>
#include <memory>

namespace mlrt {

// A text decoder's external state for one token sequence: the key-value caches, the one-hot update
// mask and the padding mask, sized from the decoder's description and advanced one token at a time.
class DecoderState {
public:
    static Result<DecoderState> make(const ModelDescription& decoder);

    // The inputs of the step that puts `token` at `position` (the cache holds positions before it).
    std::shared_ptr<DictionaryFeatureProvider> inputs(int32_t token, int32_t position, const MultiArray& encoderOutput);
    // Stores the step's "key_cache_updates" and "value_cache_updates" at the position.
    void store(const DictionaryFeatureProvider& outputs, int32_t position);
    // Writes [1, E, 1, n] keys and values into positions from `position` on.
    void storeRun(const MultiArray& keys, const MultiArray& values, int32_t position);

    const MultiArray& keyCache() const { return m_keys; }
    const MultiArray& valueCache() const { return m_values; }

private:
    DecoderState() = default;

    MultiArray m_ids, m_length, m_keys, m_values, m_updateMask, m_paddingMask;
};

}
