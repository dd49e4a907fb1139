#pragma once

#include "MelFrames.h"
#include "WhisperHyperParameters.h"

#include "mlrt/ComputeGraph.h"
#include "mlrt/ModelFamily.h"
#include "mlrt/Weights.h"
#include "mlrt/WorkspacePool.h"

#include <memory>

namespace mlrt {

// "audio" (480000 samples at 16 kHz) to "melspectrogram_features" [1, n_mels, 1, 3000]: Whisper's
// log-mel spectrogram, clamped to 8 below its peak and scaled, as whisper.cpp computes it.
class MelSpectrogramFamily : public ModelFamily {
public:
    MelSpectrogramFamily(WhisperHyperParameters parameters, ModelDescription description, std::shared_ptr<Weights> weights,
                         int threads);

    Result<DictionaryFeatureProvider> predict(const FeatureProvider& inputs) override;

    // Frames the spectrum is computed for: the peak is taken over all of them, as whisper.cpp does.
    static constexpr int64_t spectrumFrames = WhisperHyperParameters::windowSamples / MelFrames::frameStep + 2;

private:
    struct Workspace {
        std::unique_ptr<ComputeGraph> graph;
        ggml_tensor* audio = nullptr;
        ggml_tensor* features = nullptr;
    };

    Result<std::unique_ptr<Workspace>> build();
    static void padAudio(ggml_tensor* dst, int ith, int nth, void* userdata);
    static void computeFrames(ggml_tensor* dst, int ith, int nth, void* userdata);
    static void normalise(ggml_tensor* dst, int ith, int nth, void* userdata);

    WhisperHyperParameters m_parameters;
    ModelDescription m_description;
    std::shared_ptr<Weights> m_weights;
    int m_threads;
    MelFrames m_frames;
    WorkspacePool<Workspace> m_pool;
};

}
