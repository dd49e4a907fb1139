#pragma once

#include "BatchWorkspaces.h"

#include "mlrt/ComputeGraph.h"
#include "mlrt/ModelFamily.h"
#include "mlrt/Weights.h"

#include <memory>

namespace mlrt {

// "embeddings" [n, 256] to "rho" [n, 128], n from 1 to 32: centring, length normalisation and LDA of the
// x-vectors, then the PLDA transform whose eigenproblem was solved at conversion. The features are not
// scaled by the PLDA's variances; clustering does that.
class PldaRhoFamily : public ModelFamily {
public:
    PldaRhoFamily(ModelDescription description, std::shared_ptr<Weights> weights, int threads);

    Result<DictionaryFeatureProvider> predict(const FeatureProvider& inputs) override;

private:
    struct Workspace {
        std::unique_ptr<ComputeGraph> graph;
        ggml_tensor* embeddings = nullptr;
        ggml_tensor* rho = nullptr;
    };

    Result<std::unique_ptr<Workspace>> build(int64_t batch);

    ModelDescription m_description;
    std::shared_ptr<Weights> m_weights;
    int m_threads;
    BatchWorkspaces<Workspace> m_workspaces;
};

}
