#pragma once

#include "ParakeetHyperParameters.h"

#include "mlrt/ComputeGraph.h"
#include "mlrt/ModelFamily.h"
#include "mlrt/Weights.h"
#include "mlrt/WorkspacePool.h"

#include <memory>

namespace mlrt {

// One step of Parakeet's prediction network: "targets" [1, 1] (a token id, the blank included) and the
// LSTM state "h_in", "c_in" [layers, 1, units] to "decoder" [1, units, 1] (the joint's prediction
// projection of the top layer's output) and the new state "h_out", "c_out". Inputs are copied into the
// graph before it runs, so a caller may pass the previous step's outputs, or the very arrays it will
// overwrite with the results.
class ParakeetDecoderFamily : public ModelFamily {
public:
    ParakeetDecoderFamily(ParakeetHyperParameters parameters, ModelDescription description, std::shared_ptr<Weights> weights,
                          int threads);

    Result<DictionaryFeatureProvider> predict(const FeatureProvider& inputs) override;

private:
    struct Workspace {
        std::unique_ptr<ComputeGraph> graph;
        ggml_tensor* token = nullptr;
        ggml_tensor* hidden = nullptr;
        ggml_tensor* cell = nullptr;
        ggml_tensor* projection = nullptr;
        ggml_tensor* newHidden = nullptr;
        ggml_tensor* newCell = nullptr;
    };

    Result<std::unique_ptr<Workspace>> build();

    ParakeetHyperParameters m_parameters;
    ModelDescription m_description;
    std::shared_ptr<Weights> m_weights;
    int m_threads;
    WorkspacePool<Workspace> m_pool;
};

}
