#pragma once

#include "KaldiFbank.h"
#include "WinogradConvolution.h"

#include "mlrt/ComputeGraph.h"
#include "mlrt/ModelFamily.h"
#include "mlrt/Weights.h"
#include "mlrt/WorkspacePool.h"

#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace mlrt {

// The ResNet34 speaker embedding with weighted statistics pooling, in the two forms the diarisers call:
// from features ("fbank_features" [1, 998, 80] and "weights" [1, 589] to "embedding" [1, 256]) and from
// audio ("waveform" [3, 160000] and "mask" [3, 589] to "embedding" [3, 256], features computed here).
// A mask or weights of all zeros gives the last layer's bias without running the network. The diarisers
// ask for one embedding per speaker of a window, so the ResNet trunk runs once per distinct input row:
// a row equal to the one the workspace's trunk last ran on (in this prediction or the one before) only
// goes through the pooling and the last layer.
class EmbeddingFamily : public ModelFamily {
public:
    EmbeddingFamily(ModelDescription description, std::shared_ptr<Weights> weights, int threads);

    Result<DictionaryFeatureProvider> predict(const FeatureProvider& inputs) override;

private:
    struct Workspace {
        std::unique_ptr<ComputeGraph> trunk;
        std::unique_ptr<ComputeGraph> head;
        ggml_tensor* features = nullptr;  // [80, 998]
        ggml_tensor* weights = nullptr;   // [589]
        ggml_tensor* embedding = nullptr;  // [256]
        // The input row (features or waveform) whose trunk output the head reads; empty when none is.
        std::vector<float> trunkInput;
        // The trunk's Winograd convolutions, each with the claims its threads share the work by.
        std::deque<WinogradNode> winogradNodes;
    };

    Result<std::unique_ptr<Workspace>> build();
    ggml_tensor* residualBlock(Workspace& workspace, ggml_tensor* x, const std::string& name, int stride, bool shortcut) const;
    // A 3×3 convolution with its folded bias, through the Winograd tiles where they were packed for it.
    ggml_tensor* convolution(Workspace& workspace, ggml_tensor* x, const std::string& name, int stride, ggml_tensor* residual,
                             bool rectify) const;
    // Runs the trunk on one input row unless it already holds that row's output.
    Status runTrunk(Workspace& workspace, const float* row, int64_t length) const;
    // One embedding from the trunk output in the workspace.
    Status embed(Workspace& workspace, const float* weights, float* out) const;
    ggml_tensor* weight(const std::string& name) const { return m_weights->get(name); }

    ModelDescription m_description;
    std::shared_ptr<Weights> m_weights;
    int m_threads;
    bool m_fromWaveform;
    KaldiFbank m_fbank;
    // The stride-1 3×3 convolutions' kernels packed for the Winograd tiles, by weight name.
    std::map<std::string, WinogradKernel> m_winograd;
    WorkspacePool<Workspace> m_pool;
};

}
