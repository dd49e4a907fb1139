#pragma once

#include "ParakeetHyperParameters.h"

#include "mlrt/ComputeGraph.h"
#include "mlrt/ModelFamily.h"
#include "mlrt/ShapedWorkspaces.h"
#include "mlrt/Weights.h"

#include <memory>
#include <vector>

namespace mlrt {

// "mel" [1, n_mels, M] of any M and "mel_length" [1] to "encoder" [1, state, ceil(M / 8)] and
// "encoder_length" [1] = ceil(mel_length / 8): Parakeet's convolutional 8x subsampling and its
// FastConformer layers with relative-position attention. One graph is built per mel length and kept.
class ParakeetEncoderFamily : public ModelFamily {
public:
    // The longest output the encoder attends over in full.
    static constexpr int64_t maxFrames = 8192;

    ParakeetEncoderFamily(ParakeetHyperParameters parameters, ModelDescription description, std::shared_ptr<Weights> weights,
                  int threads);

    Result<DictionaryFeatureProvider> predict(const FeatureProvider& inputs) override;

private:
    struct Workspace {
        std::unique_ptr<ComputeGraph> graph;
        ggml_tensor* mel = nullptr;
        ggml_tensor* stageMasks[3] = {};
        ggml_tensor* keyMask = nullptr;
        std::vector<float> positions;
        ggml_tensor* encoded = nullptr;
    };

    Result<std::unique_ptr<Workspace>> build(int64_t melFrames);
    void setMasks(Workspace& workspace, int64_t melFrames, int64_t validMel) const;

    ParakeetHyperParameters m_parameters;
    ModelDescription m_description;
    std::shared_ptr<Weights> m_weights;
    int m_threads;
    ShapedWorkspaces<Workspace> m_workspaces;
};

}
