#pragma once

#include "AudioChunk.h"
#include "AudioEncoder.h"
#include "DecodingOptions.h"
#include "FeatureExtractor.h"
#include "ModelComputeOptions.h"
#include "ModelRepositoryAccess.h"
#include "ModelState.h"
#include "ModelSupport.h"
#include "ModelVariant.h"
#include "Progress.h"
#include "SottovoxConfig.h"
#include "TranscribeTask.h"
#include "TranscriptionPropertyLock.h"
#include "TranscriptionState.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>

namespace sottovox {

// The Whisper engine: one audio processor, log-mel model, encoder, decoder, segment seeker, optional voice
// detector and tokenizer, with the compute units of each model, the model state and three callbacks.
// Callers run its model operations one after another; transcriptions may run concurrently. Callbacks run
// on whichever thread makes the change.
class Sottovox {
public:
    static constexpr std::int64_t audioSampleRate = 16000;
    static constexpr std::int64_t melHopLength = 160;
    static constexpr float timeTokenSeconds = 0.02f;

    using SegmentCallback = std::function<void(const std::vector<TranscriptionSegment>&)>;
    using ModelStateCallback = std::function<void(std::optional<ModelState>, ModelState)>;
    using TranscriptionStateCallback = std::function<void(TranscriptionState)>;
    using ResultList = std::vector<std::shared_ptr<TranscriptionResult>>;
    using Outcome = Result<ResultList, WhisperError>;
    using DetectedLanguage = std::pair<std::string, std::map<std::string, float>>;

    // Builds the pipeline, resolves the model folder and prewarms or loads as the configuration asks.
    static Result<std::shared_ptr<Sottovox>, WhisperError> create(const SottovoxConfig& config);
    static Result<std::shared_ptr<Sottovox>, WhisperError> create(const SottovoxConfig& config,
                                                                 ModelRepositoryAccess repository);
    virtual ~Sottovox();
    Sottovox(const Sottovox&) = delete;
    Sottovox& operator=(const Sottovox&) = delete;

    ModelVariant modelVariant() const { return m_modelVariant; }
    ModelState modelState() const { return m_modelState; }
    TranscriptionTimings currentTimings() const { return m_currentTimings.readValue(); }
    std::shared_ptr<Progress> progress() const;
    // Where the encoder and decoder run, for a job's page: the encoder's device, or the processor and why
    // once a model's device failed.
    std::string device() const;
    bool useBackgroundDownloadSession() const { return m_useBackgroundDownloadSession; }
    std::shared_ptr<WhisperTokenizer> tokenizer() const { return m_tokenizer; }
    // Also the decoder's tokenizer, so the decoder always decodes with the engine's.
    void setTokenizer(std::shared_ptr<WhisperTokenizer> tokenizer);

    ModelComputeOptions modelCompute;
    AudioInputConfig audioInputConfig;
    std::shared_ptr<AudioProcessing> audioProcessor;
    std::shared_ptr<FeatureExtracting> featureExtractor;
    std::shared_ptr<AudioEncoding> audioEncoder;
    std::shared_ptr<TextDecoder> textDecoder;
    std::shared_ptr<SegmentSeeker> segmentSeeker;
    std::shared_ptr<VoiceActivityDetector> voiceActivityDetector;
    std::optional<std::string> modelFolder;
    std::optional<std::string> tokenizerFolder;
    int threadCount = 0;
    SegmentCallback segmentDiscoveryCallback;
    ModelStateCallback modelStateCallback;
    TranscriptionStateCallback transcriptionStateCallback;

    // Model folder, loading and unloading.
    std::optional<WhisperError> resolveModelFolder(const std::optional<std::string>& model,
                                                   const std::optional<std::string>& downloadBase,
                                                   const std::optional<std::string>& modelRepo,
                                                   const std::optional<std::string>& modelToken,
                                                   const std::optional<std::string>& folder, bool download,
                                                   const std::string& remoteConfigName, const std::string& endpoint);
    std::optional<WhisperError> warmUpModels();
    std::optional<WhisperError> loadModelFiles(bool prewarmMode);
    std::optional<WhisperError> attachTokenizer();
    void unloadAllModels();
    // A second engine over this one's loaded models, with its own audio processor, segment seeker, callbacks,
    // progress and timings, so transcriptions side by side report apart while the weights are held once.
    // Neither may unload the models while the other still transcribes.
    std::shared_ptr<Sottovox> sharingModels() const;

    // Stops capture and restores the default timings.
    void resetSession();
    // Process-wide: every package log line goes to the callback from now on.
    static void setLogCallback(Logging::Callback callback);

    // Device recommendations, from the built-in table or a repository's.
    static ModelSupport localModelSupport();
    // The repository's support file merged with the built-in table, or the built-in table alone when the
    // repository publishes none or cannot be reached (which is logged).
    static ModelSupportConfig remoteSupportConfig(const ModelRepositoryAccess& access, const std::string& repo,
                                                  const std::optional<std::string>& downloadBase,
                                                  const std::optional<std::string>& token, const std::string& configName,
                                                  const std::string& endpoint);
    static ModelSupport remoteModelSupport(const ModelRepositoryAccess& access, const std::string& repo,
                                           const std::optional<std::string>& downloadBase,
                                           const std::optional<std::string>& token, const std::string& configName,
                                           const std::string& endpoint);
    static std::vector<std::string> remoteAvailableModels(const ModelRepositoryAccess& access, const std::string& repo,
                                                          const std::vector<std::string>& patterns,
                                                          const std::optional<std::string>& downloadBase,
                                                          const std::optional<std::string>& token,
                                                          const std::string& configName, const std::string& endpoint);

    // The first window's language and the probability of every language.
    Result<DetectedLanguage, WhisperError> identifyLanguageOfFile(const std::string& path);
    Result<DetectedLanguage, WhisperError> identifyLanguageOfSamples(const std::vector<float>& samples);

    // Several inputs; one outcome each, in input order; never fails as a whole.
    std::vector<std::optional<ResultList>> transcribeFiles(const std::vector<std::string>& paths,
                                                           const std::optional<DecodingOptions>& options = {},
                                                           const TokenCallback& callback = {},
                                                           std::stop_token stop = {});
    std::vector<Outcome> transcribeFilesCollectingErrors(const std::vector<std::string>& paths,
                                                         const std::optional<DecodingOptions>& options = {},
                                                         const TokenCallback& callback = {}, std::stop_token stop = {});
    std::vector<std::optional<ResultList>> transcribeSampleArrays(const std::vector<std::vector<float>>& arrays,
                                                                  const std::optional<DecodingOptions>& options = {},
                                                                  const TokenCallback& callback = {},
                                                                  std::stop_token stop = {});
    std::vector<Outcome> transcribeSampleArraysCollectingErrors(const std::vector<std::vector<float>>& arrays,
                                                                const std::optional<DecodingOptions>& options = {},
                                                                const TokenCallback& callback = {},
                                                                std::stop_token stop = {});
    std::vector<Outcome> transcribeArrayBatch(const std::vector<std::vector<float>>& arrays,
                                              const std::vector<std::optional<DecodingOptions>>& optionsList,
                                              const std::optional<std::vector<std::int64_t>>& seekOffsets = {},
                                              const TokenCallback& callback = {}, std::stop_token stop = {});

    // One input; the chunked path runs when the options ask for voice chunks and the audio is longer than a window.
    Result<std::shared_ptr<TranscriptionResult>, WhisperError> transcribeFileToResult(
        const std::string& path, const std::optional<DecodingOptions>& options = {}, const TokenCallback& callback = {},
        std::stop_token stop = {});
    Outcome transcribeFile(const std::string& path, const std::optional<DecodingOptions>& options = {},
                           const TokenCallback& callback = {}, std::stop_token stop = {});
    Result<std::shared_ptr<TranscriptionResult>, WhisperError> transcribeSampleArrayToResult(
        const std::vector<float>& samples, const std::optional<DecodingOptions>& options = {},
        const TokenCallback& callback = {}, std::stop_token stop = {});
    Outcome transcribeSampleArray(const std::vector<float>& samples, const std::optional<DecodingOptions>& options = {},
                                  const TokenCallback& callback = {}, const SegmentCallback& segmentCallback = {},
                                  std::stop_token stop = {});
    virtual std::shared_ptr<TranscribeTask> makeTranscribeTask(const TranscriptionTimings& timings) const;
    Outcome transcribeWithNewTask(const std::vector<float>& samples, const std::optional<DecodingOptions>& options,
                                  const TokenCallback& callback, const SegmentCallback& segmentCallback,
                                  std::stop_token stop);

protected:
    Sottovox(const SottovoxConfig& config, ModelRepositoryAccess repository);

private:
    void setModelState(ModelState state);
    void reportTranscriptionState(TranscriptionState state) const;
    std::int64_t windowSamples() const;
    void replaceProgress();
    Outcome transcribeInChunks(const std::vector<float>& samples, const DecodingOptions& options,
                               const TokenCallback& callback, std::stop_token stop);
    std::optional<WhisperError> loadModel(WhisperMLModel& model, const std::string& path, mlrt::ComputeUnits units,
                                          bool prewarmMode);

    ModelRepositoryAccess m_repository;
    std::atomic<ModelVariant> m_modelVariant{ModelVariant::tiny};
    std::atomic<ModelState> m_modelState{ModelState::unloaded};
    std::shared_ptr<WhisperTokenizer> m_tokenizer;
    TranscriptionPropertyLock<TranscriptionTimings> m_currentTimings;
    mutable std::mutex m_progressMutex;
    std::shared_ptr<Progress> m_progress = std::make_shared<Progress>();
    bool m_useBackgroundDownloadSession = false;
};

} // namespace sottovox
