/*
 * Declares the encoder half of a Whisper model as a family that can be asked for predictions. It
 * keeps the parameters, description and weights, from which the pool's workspaces are built on
 * demand of the pool.
 */
#pragma once

#include "WhisperHyperParameters.h"

#include "mlrt/ComputeGraph.h"
#include "mlrt/ModelFamily.h"
#include "mlrt/Weights.h"
#include "mlrt/WorkspacePool.h"

#include <memory>

namespace mlrt {

// "melspectrogram_features" [1, n_mels, 1, 3000] to "encoder_output_embeds" [1, D, 1, 1500]: Whisper's
// two convolutions and transformer encoder.
class AudioEncoderFamily : public ModelFamily {
public:
    AudioEncoderFamily(WhisperHyperParameters parameters, ModelDescription description, std::shared_ptr<Weights> weights,
                       int threads);

    Result<DictionaryFeatureProvider> predict(const FeatureProvider& inputs) override;

private:
    struct Workspace {
        std::unique_ptr<ComputeGraph> graph;
        // Both tensors belong to the graph's context, so they are valid as long as graph is.
        ggml_tensor* mel = nullptr;
        ggml_tensor* embeds = nullptr;
    };

    Result<std::unique_ptr<Workspace>> build();
    ggml_tensor* selfAttention(ggml_context* ctx, ggml_tensor* x, const std::string& block) const;

    WhisperHyperParameters m_parameters;
    ModelDescription m_description;
    std::shared_ptr<Weights> m_weights;
    int m_threads;
    // Must stay the last member: its factory captures this and reads the members above, which
    // therefore have to be constructed before it and destroyed after it.
    WorkspacePool<Workspace> m_pool;
};

}
