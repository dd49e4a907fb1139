#pragma once

#include "ASRConfig.h"
#include "ASRResult.h"
#include "AppLogger.h"
#include "AsrModels.h"
#include "AudioSource.h"
#include "PerformanceMonitor.h"
#include "Result.h"
#include "TdtDecoderState.h"
#include "TdtHypothesis.h"
#include "TokenText.h"

#include <mlrt/Model.h>
#include <mlrt/PredictionOptions.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace marlowave {

// Recognises 16 kHz mono samples with a loaded Parakeet model set: up to 15 s in one model pass,
// longer audio in overlapping windows. One operation at a time per manager.
class AsrManager {
public:
    using Clock = std::chrono::steady_clock;

    explicit AsrManager(ASRConfig config = ASRConfig::defaultConfig(), TdtDecoderState::Allocator stateAllocator = {});
    ~AsrManager();
    AsrManager(const AsrManager&) = delete;
    AsrManager& operator=(const AsrManager&) = delete;

    void initialize(const AsrModels& models);
    bool isAvailable() const;
    Result<ASRResult> transcribe(const std::vector<float>& samples, AudioSource source = AudioSource::microphone);
    // A transcription on the microphone state, measured by the monitor when one is given.
    Result<std::pair<ASRResult, std::optional<ASRPerformanceMetrics>>> transcribeWithMetrics(const std::vector<float>& samples,
                                                                                             PerformanceMonitor* monitor);
    Result<ASRResult> transcribeWithState(const std::vector<float>& samples, TdtDecoderState& state);

    struct Inference {
        TdtHypothesis hypothesis;
        std::int64_t encoderSequenceLength = 0;
    };
    struct Pass {
        std::optional<std::int64_t> unpaddedLength;
        std::optional<std::int64_t> actualAudioFrames;
        int contextFrameAdjustment = 0;
        bool isLastChunk = false;
        std::int64_t globalFrameOffset = 0;
    };
    Result<Inference> executeMLInference(const std::vector<float>& paddedSamples, const Pass& pass, TdtDecoderState& state);

    // One window of a live stream, decoded on the source's running decoder state, which it then keeps.
    struct StreamingWindow {
        std::vector<std::int64_t> tokens;
        std::vector<std::int64_t> frames; // encoder frames from the window's first sample
        std::vector<float> confidences;
        std::int64_t encoderFrames = 0;
    };
    Result<StreamingWindow> transcribeStreamingWindow(const std::vector<float>& samples, AudioSource source,
                                                      const std::vector<std::int64_t>& previousTokens);
    struct Deduplicated {
        std::vector<std::int64_t> tokens;
        std::int64_t removed = 0; // ids taken from the front of the current ones
    };
    // The current ids without a leading run that repeats the end of the previous ones.
    Deduplicated removeDuplicateTokenSequence(const std::vector<std::int64_t>& previous, const std::vector<std::int64_t>& current,
                                              std::int64_t maxOverlap) const;

    Status initializeDecoderState(TdtDecoderState& state);
    Status resetDecoderState();
    Status resetDecoderState(AudioSource source);
    void clearDecoderStates();
    void cleanup();

    TokenText::Converted convertTokensToText(const std::vector<std::int64_t>& tokenIds,
                                             const std::vector<TokenTiming>& timings = {}) const;
    std::vector<TokenTiming> createTokenTimings(const std::vector<std::int64_t>& tokenIds, const std::vector<std::int64_t>& frames,
                                                const std::vector<float>& confidences,
                                                const std::vector<std::int64_t>& durations) const;
    // The result of a finished decoding: text, confidence, timings and times.
    ASRResult makeResult(const std::vector<std::int64_t>& tokenIds, const std::vector<std::int64_t>& frames,
                         const std::vector<float>& confidences, const std::vector<std::int64_t>& durations,
                         std::int64_t sampleCount, Clock::time_point start) const;

    const ASRConfig& config() const { return m_config; }
    const AppLogger& logger() const { return m_logger; }
    // A source's decoder state; made on first use, so an allocation failure reaches the caller.
    Result<TdtDecoderState*> decoderState(AudioSource source);
    // A new zeroed state shaped for the loaded decoder.
    Result<TdtDecoderState> makeDecoderState() const;

    // Samples per encoder frame, and the models' fixed input length.
    static constexpr std::int64_t samplesPerFrame = 1280;
    static constexpr std::int64_t modelInputSamples = 240000;
    static constexpr std::int64_t minimumSamples = 16000;

private:
    Result<mlrt::DictionaryFeatureProvider> prepareEncoderInput(const mlrt::FeatureProvider& preprocessorOutput,
                                                                const mlrt::FeatureProvider& fallback) const;

    AppLogger m_logger;
    ASRConfig m_config;
    TdtDecoderState::Allocator m_stateAllocator;
    std::optional<mlrt::Model> m_preprocessor;
    std::optional<mlrt::Model> m_encoder;
    std::optional<mlrt::Model> m_decoder;
    std::optional<mlrt::Model> m_joint;
    std::optional<AsrModelVersion> m_version;
    std::map<std::int64_t, std::string> m_vocabulary;
    std::optional<TdtDecoderState> m_microphoneState;
    std::optional<TdtDecoderState> m_systemState;
    mlrt::PredictionOptions m_predictionOptions;
    std::future<void> m_prewarm;
};

}
