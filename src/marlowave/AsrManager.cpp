/*
 * Runs speech recognition by passing audio through the preprocessor, the encoder and then the
 * decoder with its joint model. initialize has to supply the models first. transcribe picks the
 * decoder state of its source, and transcribeWithState then either pads the audio for a single
 * pass or hands it to ChunkProcessor. makeResult turns the decoded ids into text, timings and
 * confidence. Each source has its own decoder state, made on demand and dropped when the models
 * change.
 */
#include "AsrManager.h"

#include "ASRError.h"
#include "ChunkProcessor.h"
#include "MLArrayCache.h"
#include "TdtDecoderV3.h"
#include "TdtModelSteps.h"

#include <algorithm>
#include <cmath>

namespace marlowave {

namespace {

// Takes the names by value so that it can sort its own copy, which gives error messages a stable
// order.
std::string sortedNames(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i ? ", " : "") + names[i];
    return text;
}

Result<mlrt::MultiArray> intScalar(std::vector<std::int64_t> shape, std::int64_t value)
{
    auto array = mlrt::MultiArray::make(std::move(shape), mlrt::ElementType::int32);
    if (!array)
        return Error{Error::Kind::allocationFailed, array.error().message};
    array.value().setValue(0, double(value));
    return array.value();
}

}

AsrManager::AsrManager(ASRConfig config, TdtDecoderState::Allocator stateAllocator)
    : m_logger("ASR"), m_config(std::move(config)), m_stateAllocator(std::move(stateAllocator))
{
    // Fills the array cache on another thread so that construction does not wait for it. The
    // shapes are a full audio window, a one-element integer such as the length input, and a
    // decoder state of the default size. The lambda captures nothing, so it does not touch the
    // manager while it is being built.
    m_prewarm = std::async(std::launch::async, [] {
        MLArrayCache::shared().prewarm({{{1, modelInputSamples}, mlrt::ElementType::float32},
                                        {{1}, mlrt::ElementType::int32},
                                        {{2, 1, 640}, mlrt::ElementType::float32}});
    });
}

AsrManager::~AsrManager()
{
    // Waiting on a future without shared state is undefined, hence the valid check.
    if (m_prewarm.valid())
        m_prewarm.wait();
}

void AsrManager::initialize(const AsrModels& models)
{
    m_logger.info("Initializing AsrManager with provided models");
    m_version = models.version;
    m_preprocessor = models.preprocessor;
    m_encoder = models.encoder;
    m_decoder = models.decoder;
    m_joint = models.joint;
    m_vocabulary = models.vocabulary;
    // States follow the loaded decoder's shape, so they are made again for it.
    m_microphoneState.reset();
    m_systemState.reset();
    m_logger.info("Token duration optimization model loaded successfully");
    m_logger.info("AsrManager initialized successfully with provided models");
}

bool AsrManager::isAvailable() const
{
    // Once a version is set the preprocessor is required as well; without one, only the other
    // three models count here. executeMLInference checks the preprocessor again before using it.
    return m_encoder && m_decoder && m_joint && (!m_version || m_preprocessor);
}

Result<TdtDecoderState> AsrManager::makeDecoderState() const
{
    std::int64_t layers = 2;
    std::int64_t units = 640;
    if (m_decoder) {
        // Takes the state size from the decoder's own h_in input: shape {2, 1, 640} gives 2 layers
        // and 640 units. The defaults above stay in force when no decoder is loaded or the shape
        // does not have three dimensions.
        if (auto hidden = m_decoder->modelDescription().input("h_in"); hidden && hidden->shape.size() == 3) {
            layers = hidden->shape[0];
            units = hidden->shape[2];
        }
    }
    auto state = TdtDecoderState::make(layers, units, m_stateAllocator);
    if (!state)
        return ASRError::processingFailed("Failed to allocate decoder state: " + state.error().description());
    return state;
}

Result<TdtDecoderState*> AsrManager::decoderState(AudioSource source)
{
    // Any source other than system uses the microphone slot. The returned pointer refers to the
    // object inside that slot, so it must not be kept across initialize, cleanup or
    // clearDecoderStates, which destroy it.
    auto& slot = source == AudioSource::system ? m_systemState : m_microphoneState;
    if (!slot) {
        auto made = makeDecoderState();
        if (!made)
            return made.error();
        slot = made.value();
    }
    return &*slot;
}

Result<ASRResult> AsrManager::transcribe(const std::vector<float>& samples, AudioSource source)
{
    if (!isAvailable())
        return ASRError::notInitialized();
    auto state = decoderState(source);
    if (!state)
        return state.error();
    auto result = transcribeWithState(samples, *state.value());
    if (!result)
        return result;
    // Prepares the states of both sources, not just the one used, for the next call. If that
    // fails, its error is returned in place of the finished result.
    if (Status primed = resetDecoderState(); primed)
        return *primed;
    return result;
}

Result<std::pair<ASRResult, std::optional<ASRPerformanceMetrics>>>
AsrManager::transcribeWithMetrics(const std::vector<float>& samples, PerformanceMonitor* monitor)
{
    using Measured = std::pair<ASRResult, std::optional<ASRPerformanceMetrics>>;
    if (!monitor) {
        auto result = transcribe(samples);
        if (!result)
            return result.error();
        return Measured{std::move(result.value()), std::nullopt};
    }
    // Seconds of audio at the configured rate: 240000 samples at 16000 give 15.
    const float duration = float(samples.size()) / float(m_config.sampleRate);
    auto measured = monitor->measureOperation<ASRResult>("Transcription", duration, [&] { return transcribe(samples); });
    if (!measured)
        return measured.error();
    return Measured{std::move(measured->first), measured->second};
}

Result<ASRResult> AsrManager::transcribeWithState(const std::vector<float>& samples, TdtDecoderState& state)
{
    if (!isAvailable())
        return ASRError::notInitialized();
    const auto n = std::int64_t(samples.size());
    // Refuses fewer than 16000 samples, which is one second at 16 kHz; exactly 16000 pass.
    if (n < minimumSamples)
        return ASRError::invalidAudioData();
    const auto start = Clock::now();
    // Exactly 240000 samples still fit a single pass; one more goes to the chunked path. The start
    // time is handed on so that the time spent so far can be counted.
    if (n > modelInputSamples)
        return ChunkProcessor(samples, AppLogger("ChunkProcessor"), 16000, 2.0).process(*this, start);
    std::vector<float> padded = samples;
    // The models take a fixed input length, so the rest is filled with silence. The true length n
    // travels in the Pass, which lets later steps tell audio from padding: 16000 samples get
    // 224000 zeros but still count as 13 frames.
    padded.resize(std::size_t(modelInputSamples), 0.0f);
    auto inference = executeMLInference(padded, Pass{n, std::nullopt, 0, false, 0}, state);
    if (!inference)
        return inference.error();
    const TdtHypothesis& hypothesis = inference->hypothesis;
    return makeResult(hypothesis.ySequence, hypothesis.timestamps, hypothesis.tokenConfidences, hypothesis.tokenDurations, n, start);
}

ASRResult AsrManager::makeResult(const std::vector<std::int64_t>& tokenIds, const std::vector<std::int64_t>& frames,
                                 const std::vector<float>& confidences, const std::vector<std::int64_t>& durations,
                                 std::int64_t sampleCount, Clock::time_point start) const
{
    ASRResult result;
    result.processingTime = std::chrono::duration<double>(Clock::now() - start).count();
    // The text has to be set before the confidence, which is computed from it.
    result.text = convertTokensToText(tokenIds).text;
    result.tokenTimings = createTokenTimings(tokenIds, frames, confidences, durations);
    bool missing = false;
    result.confidence = TokenText::confidence(result.text, confidences, tokenIds.size(), missing);
    if (missing)
        m_logger.warning("Expected token confidences but got none - this should not happen");
    // Uses the sample count the caller gives, so padding does not lengthen the reported duration:
    // 32000 samples at 16000 Hz are 2 seconds.
    result.duration = double(sampleCount) / double(m_config.sampleRate);
    return result;
}

Result<AsrManager::Inference> AsrManager::executeMLInference(const std::vector<float>& paddedSamples, const Pass& pass,
                                                             TdtDecoderState& state)
{
    const auto sampleCount = std::int64_t(paddedSamples.size());
    auto audio = MLArrayCache::shared().getArray({1, sampleCount}, mlrt::ElementType::float32);
    if (!audio)
        return audio.error();
    // Overwrites the whole window, so no samples from an earlier use of a cached array can remain.
    std::copy(paddedSamples.begin(), paddedSamples.end(), static_cast<float*>(audio->data()));
    // Tells the preprocessor how many samples are real; with no unpadded length given, the full
    // window counts.
    auto length = intScalar({1}, pass.unpaddedLength.value_or(sampleCount));
    if (!length)
        return length.error();
    const mlrt::DictionaryFeatureProvider preprocessorInput(
        {{"audio_signal", mlrt::FeatureValue(audio.value())}, {"audio_length", mlrt::FeatureValue(length.value())}});
    if (!m_preprocessor || !m_encoder)
        return ASRError::notInitialized();
    auto preprocessed = m_preprocessor->predict(preprocessorInput, m_predictionOptions);
    if (!preprocessed)
        return TdtModelSteps::predictionError(preprocessed.error());
    // The original audio inputs are passed as well, as a second source for whatever the
    // preprocessor does not output.
    auto encoderInput = prepareEncoderInput(preprocessed.value(), preprocessorInput);
    if (!encoderInput)
        return encoderInput.error();
    auto encoded = m_encoder->predict(encoderInput.value(), m_predictionOptions);
    if (!encoded)
        return TdtModelSteps::predictionError(encoded.error());
    auto encoderOutput = encoded.value().multiArray("encoder");
    if (!encoderOutput)
        return ASRError::processingFailed("Invalid encoder output");
    auto encoderLength = encoded.value().multiArray("encoder_length");
    if (!encoderLength)
        return ASRError::processingFailed("Invalid encoder output length");
    const auto validFrames = std::int64_t(encoderLength->value(0));
    // An explicit frame count wins; otherwise it is derived from the unpadded samples, rounded up.
    // 20000 samples give 15.625, so 16 frames, and a full window of 240000 gives 188. This is kept
    // apart from validFrames, the length the encoder itself reports.
    const std::int64_t frames = pass.actualAudioFrames.value_or(
        std::int64_t(std::ceil(double(pass.unpaddedLength.value_or(sampleCount)) / double(samplesPerFrame))));

    // Works on a copy, so the blank id forced for v2 models does not alter the manager's own
    // configuration.
    ASRConfig decoderConfig = m_config;
    if (m_version == AsrModelVersion::v2)
        decoderConfig.tdtConfig.blankId = 1024;
    const TdtDecoderV3 decoder(decoderConfig);
    TdtDecoderV3::Input input;
    input.encoderOutput = *encoderOutput;
    input.encoderSequenceLength = validFrames;
    input.actualAudioFrames = frames;
    input.contextFrameAdjustment = pass.contextFrameAdjustment;
    input.isLastChunk = pass.isLastChunk;
    input.globalFrameOffset = pass.globalFrameOffset;
    auto hypothesis = decoder.decode(input, *m_decoder, *m_joint, state);
    if (!hypothesis)
        return hypothesis.error();
    return Inference{std::move(hypothesis.value()), validFrames};
}

Result<mlrt::DictionaryFeatureProvider> AsrManager::prepareEncoderInput(const mlrt::FeatureProvider& preprocessorOutput,
                                                                        const mlrt::FeatureProvider& fallback) const
{
    std::map<std::string, mlrt::FeatureValue> features;
    // The encoder's declared inputs decide what is collected. Each name is looked up in the
    // preprocessor output first and in the raw audio inputs second, so an encoder that declares
    // audio_length can still get it when the preprocessor does not return it. A name found in
    // neither is an error that lists what both offered.
    for (const auto& input : m_encoder->modelDescription().inputs) {
        auto value = preprocessorOutput.featureValue(input.name);
        if (!value)
            value = fallback.featureValue(input.name);
        if (!value)
            return ASRError::processingFailed("Missing required encoder input: " + input.name + ". Available inputs: "
                                              + sortedNames(preprocessorOutput.featureNames())
                                              + ", fallback inputs: " + sortedNames(fallback.featureNames()));
        features.emplace(input.name, *value);
    }
    return mlrt::DictionaryFeatureProvider(std::move(features));
}

Status AsrManager::initializeDecoderState(TdtDecoderState& state)
{
    if (!m_decoder)
        return ASRError::notInitialized();
    // Must come before the inputs are built, since they use the state's arrays. The decoder then
    // runs once on token 0 with length 1, and its output becomes the starting state. If the
    // prediction fails, the state stays cleared but not primed.
    state.reset();
    auto targets = intScalar({1, 1}, 0);
    auto targetLength = intScalar({1}, 1);
    if (!targets)
        return targets.error();
    if (!targetLength)
        return targetLength.error();
    const mlrt::DictionaryFeatureProvider inputs({{"targets", mlrt::FeatureValue(targets.value())},
                                                  {"target_length", mlrt::FeatureValue(targetLength.value())},
                                                  {"h_in", mlrt::FeatureValue(state.hiddenState)},
                                                  {"c_in", mlrt::FeatureValue(state.cellState)}});
    auto output = m_decoder->predict(inputs, m_predictionOptions);
    if (!output)
        return TdtModelSteps::predictionError(output.error());
    state.update(output.value());
    // A Status holds an error or nothing, so an empty one means success.
    return std::nullopt;
}

Status AsrManager::resetDecoderState()
{
    // A failure on the microphone state returns at once and leaves the system state as it was.
    if (Status microphone = resetDecoderState(AudioSource::microphone); microphone)
        return microphone;
    return resetDecoderState(AudioSource::system);
}

Status AsrManager::resetDecoderState(AudioSource source)
{
    // Makes the state first if the slot is empty, so a reset can also fail on allocation. With no
    // decoder loaded, a state of the default size is still created before notInitialized comes
    // back; initialize drops it later.
    auto state = decoderState(source);
    if (!state)
        return state.error();
    return initializeDecoderState(*state.value());
}

void AsrManager::clearDecoderStates()
{
    // Destroys the states instead of priming them. The next decoderState call makes a new zeroed
    // one without running the decoder, unlike resetDecoderState.
    m_microphoneState.reset();
    m_systemState.reset();
}

void AsrManager::cleanup()
{
    // Without its models the manager reports itself unavailable until initialize is called again.
    // The vocabulary and configuration stay, so token ids can still be turned into text.
    m_preprocessor.reset();
    m_encoder.reset();
    m_decoder.reset();
    m_joint.reset();
    clearDecoderStates();
    m_logger.info("AsrManager resources cleaned up");
}

TokenText::Converted AsrManager::convertTokensToText(const std::vector<std::int64_t>& tokenIds,
                                                     const std::vector<TokenTiming>& timings) const
{
    // The converter is built for each call, so it follows the vocabulary of the latest initialize.
    return TokenText(m_vocabulary).convertTokensToText(tokenIds, timings);
}

std::vector<TokenTiming> AsrManager::createTokenTimings(const std::vector<std::int64_t>& tokenIds,
                                                        const std::vector<std::int64_t>& frames,
                                                        const std::vector<float>& confidences,
                                                        const std::vector<std::int64_t>& durations) const
{
    return TokenText(m_vocabulary).createTokenTimings(tokenIds, frames, confidences, durations);
}

}
