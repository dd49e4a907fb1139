#pragma once

#include "KaldiFbank.h"

#include "mlrt/ComputeGraph.h"
#include "mlrt/ModelFamily.h"
#include "mlrt/WorkspacePool.h"

#include <memory>

namespace mlrt {

// "audio" [1, 1, 160000] to "fbank_features" [1, 998, 80]: the embedding network's input features, with
// no weights of its own.
class FbankFamily : public ModelFamily {
public:
    FbankFamily(ModelDescription description, int threads);

    Result<DictionaryFeatureProvider> predict(const FeatureProvider& inputs) override;

    // Adds the features of audio [samples] to a graph: [80, frames], each filter's window mean removed.
    static ggml_tensor* features(ggml_context* ctx, ggml_tensor* audio, const KaldiFbank& fbank);

private:
    struct Workspace {
        std::unique_ptr<ComputeGraph> graph;
        ggml_tensor* audio = nullptr;
        ggml_tensor* features = nullptr;
    };

    Result<std::unique_ptr<Workspace>> build();

    ModelDescription m_description;
    int m_threads;
    KaldiFbank m_fbank;
    WorkspacePool<Workspace> m_pool;
};

}
