#pragma once

#include "KokoroHyperParameters.h"

#include "mlrt/ComputeGraph.h"
#include "mlrt/Weights.h"
#include "mlrt/diarisation/BatchWorkspaces.h"

#include <memory>
#include <vector>

namespace mlrt {

// The text half of Kokoro: the shared-layer text encoder, its projection and the duration predictor,
// giving each token's duration in frames before rounding. Graphs are built once per token count.
class KokoroTextGraph {
public:
    KokoroTextGraph(KokoroHyperParameters parameters, std::shared_ptr<Weights> weights, int threads);

    // Each token's duration in frames before rounding, and the duration encoder's features the acoustic
    // graph starts from: [tokens][hidden + style], channels innermost.
    struct Durations {
        std::vector<float> frames;
        std::vector<float> features;
    };

    // ids: the token ids with their boundary pads, all real (no padding); style: the prosody half of a
    // voice row (parameters.style values); speed > 0 divides the durations.
    Result<Durations> durations(const std::vector<int32_t>& ids, const std::vector<float>& style, float speed);

private:
    struct Workspace {
        std::unique_ptr<ComputeGraph> graph;
        ggml_tensor* ids = nullptr;
        ggml_tensor* style = nullptr;
        ggml_tensor* speed = nullptr;
        ggml_tensor* durations = nullptr;
        ggml_tensor* features = nullptr;
    };

    Result<std::unique_ptr<Workspace>> build(int64_t tokens);
    ggml_tensor* textEncoder(ggml_context* ctx, ggml_tensor* ids) const;
    ggml_tensor* textLayer(ggml_context* ctx, ggml_tensor* x) const;
    ggml_tensor* durationPredictor(ggml_context* ctx, ggml_tensor* features) const;
    ggml_tensor* weight(const std::string& name) const { return m_weights->get(name); }
    ggml_tensor* linear(ggml_context* ctx, ggml_tensor* x, const std::string& name) const;
    ggml_tensor* layerNorm(ggml_context* ctx, ggml_tensor* x, const std::string& name, float epsilon) const;

    KokoroHyperParameters m_parameters;
    std::shared_ptr<Weights> m_weights;
    int m_threads;
    BatchWorkspaces<Workspace> m_workspaces;
};

}
