#pragma once

#include "BatchWorkspaces.h"
#include "DenseLayer.h"

#include "mlrt/ComputeGraph.h"
#include "mlrt/ModelFamily.h"
#include "mlrt/Weights.h"

#include <array>
#include <deque>
#include <memory>
#include <vector>

namespace mlrt {

// "audio" [batch, 1, 160000] to "segments" [batch, 589, 7]: SincNet, four bidirectional LSTM layers,
// two linear layers and the powerset classifier's log-probabilities, for 1 window or up to 32.
class SegmentationFamily : public ModelFamily {
public:
    SegmentationFamily(ModelDescription description, std::shared_ptr<Weights> weights, int threads);

    Result<DictionaryFeatureProvider> predict(const FeatureProvider& inputs) override;

private:
    struct Workspace {
        std::unique_ptr<ComputeGraph> graph;
        ggml_tensor* audio = nullptr;
        ggml_tensor* segments = nullptr;
        // The graph's products, each with the claims its threads share the work by.
        std::deque<DenseNode> denseNodes;

        DenseNode& node(const DenseLayer& layer) { return denseNodes.emplace_back(layer); }
    };

    Result<std::unique_ptr<Workspace>> build(int64_t batch);
    ggml_tensor* sincNet(Workspace& workspace, ggml_tensor* audio) const;
    ggml_tensor* weight(const std::string& name) const { return m_weights->get(name); }
    const float* values(const std::string& name) const { return static_cast<const float*>(weight(name)->data); }
    void packLayers();

    // The convolutions, products and input projections packed once for the product kernels.
    struct Layers {
        DenseLayer sinc;
        std::array<DenseLayer, 2> convolutions;
        std::vector<DenseLayer> lstmInputs;
        // Each direction's recurrent weights by rows, [hidden][4 hidden] in panels of recurrentPanel
        // gates, per layer.
        std::vector<std::array<std::vector<float>, 2>> recurrentRows;
        int64_t recurrentPanel = 0;
        std::vector<DenseLayer> linear;
        DenseLayer classifier;
    };

    ModelDescription m_description;
    std::shared_ptr<Weights> m_weights;
    int m_threads;
    Layers m_layers;
    BatchWorkspaces<Workspace> m_workspaces;
};

}
