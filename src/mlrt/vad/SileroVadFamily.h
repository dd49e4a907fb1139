#pragma once

#include "mlrt/ComputeGraph.h"
#include "mlrt/GgufFile.h"
#include "mlrt/ModelFamily.h"
#include "mlrt/TensorSpec.h"
#include "mlrt/Weights.h"
#include "mlrt/WorkspacePool.h"
#include "SileroVadLayers.h"

#include <memory>
#include <string>
#include <vector>

namespace mlrt {

// Silero VAD over 256 ms: "audio_input" [1, 4160] (64 samples of context, then 4096 new ones) and the
// LSTM's "hidden_state" and "cell_state" [1, 128] give "vad_output" [1, 1], "new_hidden_state" and
// "new_cell_state" [1, 128], plus "sub_window_probabilities" [1, 8]. The chunk is eight windows of 512
// samples, each seen with the 64 samples before it and reflected by 64 at its end; their STFT and
// convolutions run as one batch, the LSTM steps through them in order, and the chunk's probability is
// the largest of the eight, so speech anywhere in the chunk counts. A chunk is a few megaflops, less work
// than threads cost to meet, so it runs on one thread whatever the caller asks.
class SileroVadFamily : public ModelFamily {
public:
    static inline const std::string family = "silero.vad";
    static constexpr int64_t windowSamples = 512;
    static constexpr int64_t contextSamples = 64;
    static constexpr int64_t subWindows = 8;
    static constexpr int64_t chunkSamples = windowSamples * subWindows;
    static constexpr int64_t hiddenSize = 128;

    // Metadata of a converted folder: how the chunk's value is made from its windows, and the weights' version.
    static inline const std::string chunkRuleKey = "silero.chunk_probability";
    static inline const std::string chunkRule = "max of the 8 sub-window probabilities";
    static inline const std::string versionKey = "silero.version";

    static ModelDescription description();
    // The tensors of whisper.cpp's Silero VAD v6 file, under its names.
    static std::vector<TensorSpec> tensors();
    static Result<std::unique_ptr<ModelFamily>> create(const GgufFile& file, const ModelDescription& description,
                                                       std::shared_ptr<Weights> weights, int threads);

    SileroVadFamily(ModelDescription description, std::shared_ptr<Weights> weights);
    Result<DictionaryFeatureProvider> predict(const FeatureProvider& inputs) override;

private:
    struct Workspace {
        std::unique_ptr<ComputeGraph> graph;
        ggml_tensor* audio = nullptr;
        ggml_tensor* hidden = nullptr;
        ggml_tensor* cell = nullptr;
        ggml_tensor* probabilities = nullptr;
        // Every window's LSTM output, then the last cell state.
        ggml_tensor* states = nullptr;
    };

    Result<std::unique_ptr<Workspace>> build();
    ggml_tensor* encode(ggml_context* ctx, ggml_tensor* audio) const;

    ModelDescription m_description;
    std::shared_ptr<Weights> m_weights;
    SileroVadLayers m_layers;
    WorkspacePool<Workspace> m_pool;
};

}
