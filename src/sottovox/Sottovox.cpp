/*
 * Builds the engine from a configuration and keeps its shared state: progress, tokenizer, model
 * state and timings. Creation runs in a fixed order, first the model folder, then the optional
 * prewarming, then the optional loading, and the first failure ends it with an error instead of an
 * engine. State changes go through small setters that keep the decoder and the callbacks in step.
 */
#include "Sottovox.h"

#include "AudioProcessor.h"
#include "Constants.h"
#include "HubClient.h"
#include "HubRepositoryAccess.h"

namespace sottovox {

// Parts missing from the configuration get a default, except the voice activity detector, which
// stays null. The tokenizer folder falls back to the download folder.
Sottovox::Sottovox(const SottovoxConfig& config, ModelRepositoryAccess repository)
    : modelCompute(config.computeOptions.value_or(ModelComputeOptions{})),
      audioInputConfig(config.audioInputConfig.value_or(AudioInputConfig{})),
      audioProcessor(config.audioProcessor ? config.audioProcessor : std::make_shared<AudioProcessor>()),
      featureExtractor(config.featureExtractor ? config.featureExtractor : std::make_shared<FeatureExtractor>()),
      audioEncoder(config.audioEncoder ? config.audioEncoder : std::make_shared<AudioEncoder>()),
      textDecoder(config.textDecoder ? config.textDecoder : std::make_shared<TextDecoder>()),
      segmentSeeker(config.segmentSeeker ? config.segmentSeeker : std::make_shared<SegmentSeeker>()),
      voiceActivityDetector(config.voiceActivityDetector),
      tokenizerFolder(config.tokenizerFolder ? config.tokenizerFolder : config.downloadBase),
      threadCount(config.threadCount),
      m_repository(std::move(repository)),
      m_currentTimings(TranscriptionTimings{}),
      m_useBackgroundDownloadSession(config.useBackgroundDownloadSession)
{
    // Set on the decoder object itself, so a decoder passed in by the caller is changed too.
    if (config.logitsFilters)
        textDecoder->logitsFilters = *config.logitsFilters;
    // The log level belongs to the shared logger, so the newest engine sets it for the others as
    // well.
    Logging::shared().setLogLevel(config.effectiveLogLevel());
}

Result<std::shared_ptr<Sottovox>, WhisperError> Sottovox::create(const SottovoxConfig& config)
{
    return create(config, HubRepositoryAccess::make(config.downloadBase));
}

Result<std::shared_ptr<Sottovox>, WhisperError> Sottovox::create(const SottovoxConfig& config,
                                                                ModelRepositoryAccess repository)
{
    // The constructor is protected, which rules out std::make_shared here.
    std::shared_ptr<Sottovox> engine(new Sottovox(config, std::move(repository)));
    if (auto failed = engine->resolveModelFolder(config.model, config.downloadBase, config.modelRepo, config.modelToken,
                                                 config.modelFolder, config.download,
                                                 Constants::modelSupportConfigFileName, HubClient::defaultEndpoint()))
        return *failed;
    if (config.prewarm.value_or(false)) {
        Logging::info("Prewarming models...");
        if (auto failed = engine->warmUpModels())
            return *failed;
    }
    // The configuration's folder decides, not a folder the start-up downloaded: that one the caller loads.
    if (config.load.value_or(config.modelFolder.has_value())) {
        Logging::info("Loading models...");
        if (auto failed = engine->loadModelFiles(false))
            return *failed;
    }
    return engine;
}

Sottovox::~Sottovox()
{
    // The processor is a public member and may have been set to null by now.
    if (audioProcessor)
        audioProcessor->stopCapture();
}

std::shared_ptr<Progress> Sottovox::progress() const
{
    std::lock_guard lock(m_progressMutex);
    return m_progress;
}

void Sottovox::replaceProgress()
{
    std::lock_guard lock(m_progressMutex);
    // A new object rather than a reset: callers that hold the earlier progress keep it unchanged.
    m_progress = std::make_shared<Progress>();
}

void Sottovox::setTokenizer(std::shared_ptr<WhisperTokenizer> tokenizer)
{
    // Copied here and moved on the next line; the other order would leave the engine with null.
    m_tokenizer = tokenizer;
    textDecoder->tokenizer = std::move(tokenizer);
}

void Sottovox::setModelState(ModelState state)
{
    // The exchange comes first, so a callback that asks for the model state already sees the new
    // one. Setting the same state again is reported too.
    const ModelState old = m_modelState.exchange(state);
    if (modelStateCallback)
        modelStateCallback(old, state);
}

void Sottovox::reportTranscriptionState(TranscriptionState state) const
{
    if (transcriptionStateCallback)
        transcriptionStateCallback(state);
}

void Sottovox::resetSession()
{
    // Needs an audio processor, unlike the destructor, which accepts null.
    audioProcessor->stopCapture();
    m_currentTimings.writeValue(TranscriptionTimings{});
}

void Sottovox::setLogCallback(Logging::Callback callback)
{
    Logging::shared().setLoggingCallback(std::move(callback));
}

} // namespace sottovox
