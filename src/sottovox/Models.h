/*
 * Gives input arrays the names under which a model looks them up. NamedInputs pairs names and
 * arrays by position and searches the names in order; the derived structs only fix the names and
 * the order of their arguments.
 */
#pragma once

#include "mlrt/FeatureProvider.h"
#include "mlrt/MultiArray.h"

#include <array>
#include <string>

namespace sottovox {

// An input provider holding one array per feature name, names compared exactly; a field replaced
// after construction is what the next lookup sees.
template <size_t N>
class NamedInputs : public mlrt::FeatureProvider {
public:
    // A name belongs to the array at the same index, so both lists must be in the same order.
    NamedInputs(std::array<const char*, N> names, std::array<mlrt::MultiArray, N> values) : m_names(names), arrays(std::move(values)) {}

    std::vector<std::string> featureNames() const override { return {m_names.begin(), m_names.end()}; }
    std::optional<mlrt::FeatureValue> featureValue(const std::string& name) const override
    {
        for (size_t i = 0; i < N; ++i)
            if (name == m_names[i])
                return mlrt::FeatureValue(arrays[i]);
        // An unknown name, such as "language" asked of a MelSpectrogramInput, gives nullopt and no
        // exception.
        return std::nullopt;
    }

private:
    std::array<const char*, N> m_names;

public:
    // Indexes follow the constructor's order: in a TextDecoderInput, arrays[1] is cache_length and
    // arrays[2] is key_cache.
    std::array<mlrt::MultiArray, N> arrays;
};

struct MelSpectrogramInput : NamedInputs<1> {
    explicit MelSpectrogramInput(mlrt::MultiArray audio) : NamedInputs({"audio"}, {std::move(audio)}) {}
};

struct AudioEncoderInput : NamedInputs<1> {
    // This is also the output name that computeLogMel reads, so its result can be passed on under
    // the same name.
    explicit AudioEncoderInput(mlrt::MultiArray features) : NamedInputs({"melspectrogram_features"}, {std::move(features)}) {}
};

struct TextDecoderCachePrefillInput : NamedInputs<2> {
    TextDecoderCachePrefillInput(mlrt::MultiArray task, mlrt::MultiArray language)
        : NamedInputs({"task", "language"}, {std::move(task), std::move(language)})
    {
    }
};

struct TextDecoderInput : NamedInputs<7> {
    // The seven arguments share one type, so the compiler cannot catch two that are swapped; keep
    // the parameters, names and values in step.
    TextDecoderInput(mlrt::MultiArray inputIds, mlrt::MultiArray cacheLength, mlrt::MultiArray keyCache,
                     mlrt::MultiArray valueCache, mlrt::MultiArray kvCacheUpdateMask, mlrt::MultiArray encoderOutputEmbeds,
                     mlrt::MultiArray decoderKeyPaddingMask)
        : NamedInputs({"input_ids", "cache_length", "key_cache", "value_cache", "kv_cache_update_mask", "encoder_output_embeds",
                       "decoder_key_padding_mask"},
                      {std::move(inputIds), std::move(cacheLength), std::move(keyCache), std::move(valueCache),
                       std::move(kvCacheUpdateMask), std::move(encoderOutputEmbeds), std::move(decoderKeyPaddingMask)})
    {
    }
};

} // namespace sottovox
