#pragma once

#include "CrossAttentionCache.h"
#include "WhisperHyperParameters.h"

#include "mlrt/ComputeGraph.h"
#include "mlrt/ModelFamily.h"
#include "mlrt/Weights.h"
#include "mlrt/WorkspacePool.h"

#include <memory>
#include <vector>

namespace mlrt {

// One token through Whisper's text decoder with the key-value cache kept by the caller: the inputs carry
// the cache, the one-hot position the new token takes and the additive padding mask; the outputs are
// the logits, the new token's keys and values, and its cross-attention weights over the audio frames
// averaged over the model's alignment heads (without them, over every head of the upper half of the
// layers). Row l·d + c of a cache holds channel c of layer l.
class TextDecoderFamily : public ModelFamily {
public:
    TextDecoderFamily(WhisperHyperParameters parameters, ModelDescription description, std::shared_ptr<Weights> weights,
                      int threads);

    Result<DictionaryFeatureProvider> predict(const FeatureProvider& inputs) override;

private:
    struct Workspace {
        std::unique_ptr<ComputeGraph> graph;
        ggml_tensor* token = nullptr;
        ggml_tensor* position = nullptr;
        ggml_tensor* mask = nullptr;
        ggml_tensor* keyCache = nullptr;
        ggml_tensor* valueCache = nullptr;
        std::vector<ggml_tensor*> crossKeys;
        std::vector<ggml_tensor*> crossValues;
        ggml_tensor* logits = nullptr;
        ggml_tensor* keyUpdates = nullptr;
        ggml_tensor* valueUpdates = nullptr;
        ggml_tensor* alignment = nullptr;
        // Caches that are not contiguous halves are copied here; left untouched, they take no memory.
        std::unique_ptr<uint16_t[]> keyScratch;
        std::unique_ptr<uint16_t[]> valueScratch;
        // Per layer with aligned heads: each head's share of the alignment output, zero for the others.
        std::vector<std::vector<float>> headShares;
    };

    // The checked values of the small inputs.
    struct Step {
        int32_t token = 0;
        int32_t position = 0;
        int64_t updateSlot = 0;
    };

    Result<std::unique_ptr<Workspace>> build();
    ggml_tensor* selfAttention(ggml_context* ctx, Workspace& w, ggml_tensor* x, int64_t layer) const;
    // Sets headWeights, the layer's share of the alignment output, in layers that have aligned heads.
    ggml_tensor* crossAttention(ggml_context* ctx, Workspace& w, ggml_tensor* x, int64_t layer, ggml_tensor** headWeights) const;
    Result<Step> readStep(const FeatureProvider& inputs) const;
    Status bindCaches(Workspace& workspace, const FeatureProvider& inputs, const Step& step) const;

    WhisperHyperParameters m_parameters;
    ModelDescription m_description;
    std::shared_ptr<Weights> m_weights;
    int m_threads;
    CrossAttentionCache m_crossCache;
    WorkspacePool<Workspace> m_pool;
};

}
