#pragma once

#include "ParakeetHyperParameters.h"

#include "mlrt/Weights.h"

#include <ggml.h>

#include <string>

namespace mlrt {

// The pieces of Parakeet's FastConformer encoder graph over one model's weights, with the same ggml
// operations as the reference so both round alike. Masks zero (or, for attention keys, hide) the time
// steps past the audio, so the frames that hold audio never depend on padding.
class FastConformerLayers {
public:
    FastConformerLayers(ggml_context* ctx, const Weights& weights, const ParakeetHyperParameters& parameters)
        : m_ctx(ctx), m_weights(weights), m_parameters(parameters)
    {
    }

    // Per-step 0/1 masks of the three stride-2 stages, each [1, steps, 1, 1].
    struct StageMasks {
        ggml_tensor* first = nullptr;
        ggml_tensor* second = nullptr;
        ggml_tensor* third = nullptr;
    };
    // mel [n_mels, frames] to [state, frames / 8 rounded up].
    ggml_tensor* subsample(ggml_tensor* mel, const StageMasks& masks) const;

    struct LayerInputs {
        ggml_tensor* positions = nullptr;  // relative position embeddings [state, 2T - 1]
        ggml_tensor* keyMask = nullptr;    // additive attention mask [T, 1]: 0, or -1e30 past the audio
        ggml_tensor* stepMask = nullptr;   // 0/1 per step [1, T]
    };
    ggml_tensor* layer(ggml_tensor* x, int index, const LayerInputs& inputs) const;

private:
    ggml_tensor* weight(const std::string& name) const;
    ggml_tensor* norm(ggml_tensor* x, const std::string& name) const;
    ggml_tensor* feedForward(ggml_tensor* x, const std::string& prefix, const char* half) const;
    ggml_tensor* selfAttention(ggml_tensor* x, const std::string& prefix, const LayerInputs& inputs) const;
    ggml_tensor* relativeShift(ggml_tensor* scores, int64_t keys, int64_t queries) const;
    ggml_tensor* convolution(ggml_tensor* x, const std::string& prefix, ggml_tensor* stepMask) const;

    ggml_context* m_ctx;
    const Weights& m_weights;
    const ParakeetHyperParameters& m_parameters;
};

}
