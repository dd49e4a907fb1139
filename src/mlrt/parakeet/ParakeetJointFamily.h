#pragma once

#include "ParakeetHyperParameters.h"

#include "mlrt/ComputeGraph.h"
#include "mlrt/ModelFamily.h"
#include "mlrt/Weights.h"
#include "mlrt/WorkspacePool.h"

#include <memory>

namespace mlrt {

// One decision of Parakeet's joint network: "encoder_step" [1, state, 1] (one encoder frame, any
// strides) and "decoder_step" [1, units, 1] (the decoder's projection) to "token_id", the most likely
// of the tokens and blank, "token_prob", its probability among them, and "duration", the most likely
// duration index.
class ParakeetJointFamily : public ModelFamily {
public:
    ParakeetJointFamily(ParakeetHyperParameters parameters, ModelDescription description, std::shared_ptr<Weights> weights,
                        int threads);

    Result<DictionaryFeatureProvider> predict(const FeatureProvider& inputs) override;

private:
    struct Workspace {
        std::unique_ptr<ComputeGraph> graph;
        ggml_tensor* frame = nullptr;
        ggml_tensor* prediction = nullptr;
        ggml_tensor* logits = nullptr;
        ggml_tensor* tokenProbabilities = nullptr;
    };

    Result<std::unique_ptr<Workspace>> build();

    ParakeetHyperParameters m_parameters;
    ModelDescription m_description;
    std::shared_ptr<Weights> m_weights;
    int m_threads;
    WorkspacePool<Workspace> m_pool;
};

}
