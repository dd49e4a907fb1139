// Where the engine's models come from, how they load and unload, and which tokenizer goes with them.
#include "Sottovox.h"

#include "FreedHeap.h"
#include "ModelUtilities.h"
#include "PlatformInfo.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace sottovox {

namespace {

constexpr const char* defaultModelRepository = "quorvaninc/sottovox-coreml";

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Rounds for log lines only: 3.14159 becomes 3.14. Stored timings keep their full precision.
std::string twoDecimals(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

bool fileExists(const std::string& path)
{
    // The error code keeps exists() from throwing; a path that cannot be examined counts as
    // absent.
    std::error_code error;
    return std::filesystem::exists(path, error);
}

} // namespace

// Settles modelFolder, which loadModelFiles needs. A given folder wins over everything and is
// taken without checking that it exists. Otherwise a named model is downloaded, or the default for
// this hardware if none is named.
std::optional<WhisperError> Sottovox::resolveModelFolder(const std::optional<std::string>& model,
                                                         const std::optional<std::string>& downloadBase,
                                                         const std::optional<std::string>& modelRepo,
                                                         const std::optional<std::string>& modelToken,
                                                         const std::optional<std::string>& folder, bool download,
                                                         const std::string& remoteConfigName,
                                                         const std::string& endpoint)
{
    if (folder) {
        modelFolder = *folder;
        return std::nullopt;
    }
    // Not an error at this point: modelFolder stays as it was, and if it is still unset,
    // loadModelFiles reports that.
    if (!download)
        return std::nullopt;
    const std::string repository = modelRepo.value_or(defaultModelRepository);
    std::string variant;
    if (model) {
        variant = *model;
    } else {
        // The configuration is fetched only when no model was named. This step cannot fail,
        // because a failed fetch yields the built-in table.
        const ModelSupportConfig config =
            m_repository.fetchModelSupportConfig(repository, downloadBase, modelToken, remoteConfigName, endpoint);
        variant = config.findModelSupport(PlatformInfo::hardwareModelIdentifier()).defaultModel;
    }
    auto downloaded = m_repository.downloadModelVariant(variant, downloadBase, m_useBackgroundDownloadSession,
                                                        repository, modelToken, endpoint);
    if (!downloaded)
        return WhisperError(WhisperError::Kind::modelsUnavailable,
                            "Model not found. Please check the model or repo name and try again.\nError: " +
                                downloaded.error().message());
    modelFolder = downloaded.value();
    return std::nullopt;
}

// Goes through the same loading steps as a normal load, but stops before the tokenizer and ends in
// the prewarmed state.
std::optional<WhisperError> Sottovox::warmUpModels()
{
    return loadModelFiles(true);
}

// All models are loaded through here, so they share the same thread count.
std::optional<WhisperError> Sottovox::loadModel(WhisperMLModel& model, const std::string& path,
                                                mlrt::ComputeUnits units, bool prewarmMode)
{
    return model.loadCompiledModel(path, units, prewarmMode, threadCount);
}

// Runs in two modes. Both check the files and load the models in the same order; only the normal
// mode goes on to attach the tokenizer and reach the loaded state. The first failure is returned
// at once and the later steps are skipped.
std::optional<WhisperError> Sottovox::loadModelFiles(bool prewarmMode)
{
    setModelState(prewarmMode ? ModelState::prewarming : ModelState::loading);
    const Clock::time_point start = Clock::now();
    if (!modelFolder)
        return WhisperError(WhisperError::Kind::modelsUnavailable, "Model folder is not set.");
    Logging::debug("Loading models from " + *modelFolder + " with prewarmMode: " + (prewarmMode ? "true" : "false"));
    const std::string melPath = ModelUtilities::locateModelFile(*modelFolder, "MelSpectrogram");
    const std::string encoderPath = ModelUtilities::locateModelFile(*modelFolder, "AudioEncoder");
    const std::string decoderPath = ModelUtilities::locateModelFile(*modelFolder, "TextDecoder");
    const std::string prefillPath = ModelUtilities::locateModelFile(*modelFolder, "TextDecoderContextPrefill");
    // The prefill model is left out of this check because it is optional; it is loaded further
    // down only if its file exists.
    for (const std::string& path : {melPath, encoderPath, decoderPath})
        if (!fileExists(path))
            return WhisperError(WhisperError::Kind::modelsUnavailable, "Model file not found at " + path);

    // A configuration may supply an extractor that is not a WhisperMLModel. The cast then gives
    // null and there is nothing to load, though the file check above still applies.
    if (auto* mel = dynamic_cast<WhisperMLModel*>(featureExtractor.get())) {
        Logging::debug("Loading feature extractor");
        if (auto failed = loadModel(*mel, melPath, modelCompute.melCompute, prewarmMode))
            return failed;
        Logging::debug("Loaded feature extractor");
    }
    if (fileExists(prefillPath)) {
        Logging::debug("Loading text decoder prefill data");
        textDecoder->prefillData = std::make_shared<TextDecoderContextPrefill>();
        if (auto failed = loadModel(*textDecoder->prefillData, prefillPath, modelCompute.prefillCompute, prewarmMode))
            return failed;
        Logging::debug("Loaded text decoder prefill data");
    }
    // The load times are gathered in a copy and written back once both models are in. A failure in
    // between leaves the shared timings untouched.
    TranscriptionTimings timings = currentTimings();
    {
        Logging::debug("Loading text decoder");
        const Clock::time_point decoderStart = Clock::now();
        if (auto failed = loadModel(*textDecoder, decoderPath, modelCompute.textDecoderCompute, prewarmMode))
            return failed;
        const double elapsed = secondsSince(decoderStart);
        (prewarmMode ? timings.decoderSpecializationTime : timings.decoderLoadTime) = elapsed;
        Logging::debug("Loaded text decoder in " + twoDecimals(elapsed) + "s");
    }
    if (auto* encoder = dynamic_cast<WhisperMLModel*>(audioEncoder.get())) {
        Logging::debug("Loading audio encoder");
        const Clock::time_point encoderStart = Clock::now();
        if (auto failed = loadModel(*encoder, encoderPath, modelCompute.audioEncoderCompute, prewarmMode))
            return failed;
        const double elapsed = secondsSince(encoderStart);
        (prewarmMode ? timings.encoderSpecializationTime : timings.encoderLoadTime) = elapsed;
        Logging::debug("Loaded audio encoder in " + twoDecimals(elapsed) + "s");
    }
    // This replaces the whole value, so the totals set below must come after it or they would be
    // overwritten by the older copy.
    m_currentTimings.writeValue(timings);

    if (prewarmMode) {
        setModelState(ModelState::prewarmed);
        // Kept for the later normal load, which adds it to its own time.
        m_currentTimings.modifyValue([&](TranscriptionTimings& value) { value.prewarmLoadTime = secondsSince(start); });
        return std::nullopt;
    }
    // Must follow the loading of the decoder and encoder, whose output sizes determine the model
    // variant and so the tokenizer.
    if (auto failed = attachTokenizer())
        return failed;
    // The tokenizer's JSON was parsed into tens of megabytes of small blocks and dropped.
    releaseFreedHeap();
    setModelState(ModelState::loaded);
    double loading = 0;
    m_currentTimings.modifyValue([&](TranscriptionTimings& value) {
        // Counts both passes: a prewarm of 12 s followed by a load of 3 s gives 15 s, and that sum
        // is also what the log line shows.
        value.modelLoading = secondsSince(start) + value.prewarmLoadTime;
        loading = value.modelLoading;
    });
    Logging::info("Loaded models for whisper size: " + description(modelVariant()) + " in " + twoDecimals(loading) + "s");
    return std::nullopt;
}

std::optional<WhisperError> Sottovox::attachTokenizer()
{
    // An existing tokenizer is kept, and with it the variant and the multilingual flag, as neither
    // is worked out again. This covers instances made by sharingModels, which receive the
    // tokenizer of their source.
    if (m_tokenizer) {
        Logging::debug("Tokenizer already exists on Sottovox, skipping load");
        return std::nullopt;
    }
    const std::optional<std::int64_t> vocabularySize = textDecoder->logitsDimension();
    const std::optional<std::int64_t> encoderWidth = audioEncoder->embeddingWidth();
    if (!vocabularySize || !encoderWidth)
        return WhisperError(WhisperError::Kind::tokenizerUnavailable, "Tokenizer is unavailable");
    // One vocabulary size stands for a model that is not multilingual: 51864 gives false, 51865
    // gives true. identifyLanguageOfSamples refuses to run when this is false.
    textDecoder->isModelMultilingual = *vocabularySize != 51864;
    m_modelVariant = ModelUtilities::inferVariant(*vocabularySize, *encoderWidth);
    Logging::debug("Loading tokenizer for " + description(modelVariant()));
    const Clock::time_point start = Clock::now();
    std::vector<std::string> searchPaths;
    // Two local places are offered for the tokenizer: the model folder itself, then a models
    // subfolder named after the tokenizer's repository. Without a model folder the list stays
    // empty.
    if (modelFolder)
        searchPaths = {*modelFolder,
                       (std::filesystem::path(*modelFolder) / "models" / ModelUtilities::tokenizerRepository(modelVariant()))
                           .string()};
    auto prepared = ModelUtilities::prepareTokenizer(modelVariant(), tokenizerFolder, searchPaths, *m_repository.tokenizerHub);
    if (!prepared)
        return prepared.error();
    const double elapsed = secondsSince(start);
    m_currentTimings.modifyValue([&](TranscriptionTimings& value) { value.tokenizerLoadTime = elapsed; });
    setTokenizer(prepared.value());
    Logging::debug("Loaded tokenizer in " + twoDecimals(elapsed) + "s");
    return std::nullopt;
}

// Encoder and extractor may be other implementations without a model to drop, hence the casts. The
// decoder is itself a WhisperMLModel and needs none. The tokenizer is not reset here.
void Sottovox::unloadAllModels()
{
    setModelState(ModelState::unloading);
    if (auto* mel = dynamic_cast<WhisperMLModel*>(featureExtractor.get()))
        mel->dropModel();
    if (auto* encoder = dynamic_cast<WhisperMLModel*>(audioEncoder.get()))
        encoder->dropModel();
    textDecoder->dropModel();
    setModelState(ModelState::unloaded);
    Logging::info("Unloaded all models");
}

// The new instance points to the same extractor, encoder and decoder objects, so no model is
// loaded twice. It also means that unloadAllModels on either one drops the models of both, while
// only changing its own state.
std::shared_ptr<Sottovox> Sottovox::sharingModels() const
{
    SottovoxConfig config;
    config.computeOptions = modelCompute;
    config.audioInputConfig = audioInputConfig;
    config.featureExtractor = featureExtractor;
    config.audioEncoder = audioEncoder;
    config.textDecoder = textDecoder;
    config.voiceActivityDetector = voiceActivityDetector;
    config.tokenizerFolder = tokenizerFolder;
    config.threadCount = threadCount;
    // Passes on the level in force now; otherwise the configuration would ask for its default,
    // info.
    config.logLevel = Logging::shared().logLevel();
    std::shared_ptr<Sottovox> twin(new Sottovox(config, m_repository));
    // These values have no place in the configuration, so they are set after construction. With
    // the state and tokenizer carried over, a twin of a loaded instance counts as loaded at once.
    // The timings are a copy and diverge from here on.
    twin->modelFolder = modelFolder;
    twin->m_tokenizer = m_tokenizer;
    twin->m_modelVariant = modelVariant();
    twin->m_modelState = modelState();
    twin->m_currentTimings.writeValue(currentTimings());
    return twin;
}

std::string Sottovox::device() const
{
    const auto* encoder = dynamic_cast<const WhisperMLModel*>(audioEncoder.get());
    const WhisperMLModel* decoder = textDecoder.get();
    // Looks for a model whose backend is not the CPU one but whose device text still starts with
    // "the processor (". That text is returned first, encoder before decoder, so that it is not
    // hidden by the other model's device.
    for (const WhisperMLModel* model : {encoder, decoder})
        if (model && model->model && model->model->backendName() != "CPU" && model->model->device().starts_with("the processor ("))
            return model->model->device();
    // Otherwise the encoder speaks for both. The plain text covers an encoder that is not a
    // WhisperMLModel or has no model loaded.
    return encoder && encoder->model ? encoder->model->device() : "the processor";
}

} // namespace sottovox
