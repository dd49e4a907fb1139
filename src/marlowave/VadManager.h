#pragma once

#include "ANEMemoryOptimizer.h"
#include "AppLogger.h"
#include "AudioBuffer.h"
#include "AudioConverter.h"
#include "Result.h"
#include "VadConfig.h"
#include "VadResult.h"
#include "VadSegment.h"
#include "VadSegmentationConfig.h"
#include "VadStreamResult.h"
#include "VadStreamState.h"

#include <mlrt/Model.h>

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace marlowave {

// The voice activity detector: a speech probability for each 256 ms of 16 kHz mono audio from the
// Silero VAD model, with speech segmentation and a streaming step on top. One operation runs at a
// time; callers carry the model's state (VadState, VadStreamState) between chunks.
class VadManager {
public:
    static constexpr std::int64_t chunkSize = 4096;
    static constexpr double sampleRate = 16000.0;

    // Loads the model from the default base directory or the given one, downloading it when missing.
    static Result<std::unique_ptr<VadManager>> create(const VadConfig& config);
    static Result<std::unique_ptr<VadManager>> create(const VadConfig& config, const std::string& baseDirectory);
    VadManager(const VadConfig& config, mlrt::Model model);

    bool isAvailable() const;
    const VadConfig& config() const { return m_config; }
    // Models are looked for in "Models" inside the base; a failed first load purges the repository
    // folder and loads once more. The model held so far stays until a load succeeds.
    Status loadModel(const std::optional<std::string>& baseDirectory);
    // The user's data folder with "Marlowave" appended.
    static std::string defaultBaseDirectory();

    // One result per 4096 samples, the state carried from chunk to chunk.
    Result<std::vector<VadResult>> processAudio(std::span<const float> samples);
    Result<std::vector<VadResult>> processBuffer(const AudioBuffer& buffer);
    Result<std::vector<VadResult>> processFile(const std::string& path);
    // A chunk is brought to 4096 samples: cut, or extended with its last sample (zeros when empty).
    Result<VadResult> processChunk(std::span<const float> chunk, const std::optional<VadState>& state);

    Result<std::vector<VadSegment>> segmentSpeech(std::span<const float> samples, const VadSegmentationConfig& config);
    // One piece of audio per segment, possibly empty.
    Result<std::vector<std::vector<float>>> segmentSpeechAudio(std::span<const float> samples,
                                                               const VadSegmentationConfig& config);
    static VadStreamState makeStreamState() { return VadStreamState{}; }
    Result<VadStreamResult> processStreamingChunk(std::span<const float> chunk, const VadStreamState& state,
                                                  const VadSegmentationConfig& config, bool returnSeconds,
                                                  int timeResolution);

    static const AppLogger& logger();

private:
    struct ModelOutput {
        float probability;
        std::vector<float> hiddenState;
        std::vector<float> cellState;
    };

    explicit VadManager(const VadConfig& config);
    static Result<std::unique_ptr<VadManager>> createLoaded(const VadConfig& config,
                                                            const std::optional<std::string>& baseDirectory);

    Result<std::vector<VadResult>> processAudioLocked(std::span<const float> samples);
    Result<std::vector<VadSegment>> segmentSpeechLocked(std::span<const float> samples, const VadSegmentationConfig& config);
    Result<VadResult> processChunkLocked(std::span<const float> chunk, const VadState& state);
    Result<ModelOutput> runModel(std::span<const float> chunk, const VadState& state, const mlrt::Model& model);
    Result<ModelOutput> predict(std::span<const float> chunk, const VadState& state, const mlrt::Model& model);

    VadConfig m_config;
    AudioConverter m_audioConverter;
    ANEMemoryOptimizer m_memoryOptimizer;
    std::optional<mlrt::Model> m_vadModel;
    mutable std::mutex m_mutex;  // one operation at a time
};

}
