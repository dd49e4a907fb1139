/*
 * Runs the voice activity model over audio in chunks of 4096 samples. Buffers and files are
 * resampled and then cut into chunks; each chunk passes through processChunkLocked, runModel and
 * predict, and the state that comes out feeds the next chunk. The model and the pooled input
 * arrays are shared between calls, so processing happens under the mutex, and the methods ending
 * in Locked expect the caller to hold it. A model must have been loaded or handed in first, else a
 * chunk fails as not initialized.
 */
#include "VadManager.h"

#include "DownloadUtils.h"
#include "ModelNames.h"
#include "PublishedModels.h"
#include "SystemInfo.h"
#include "VadError.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace marlowave {
namespace {

using Clock = std::chrono::steady_clock;

// The steady clock keeps elapsed times right when the system time is changed.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string lowered(std::string text)
{
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The output named exactly so, else the first whose name contains the candidate in any letter case.
std::optional<mlrt::MultiArray> findOutput(const mlrt::DictionaryFeatureProvider& outputs, const std::string& candidate)
{
    if (auto exact = outputs.multiArray(candidate))
        return exact;
    const std::string wanted = lowered(candidate);
    for (const std::string& name : outputs.featureNames()) {
        if (lowered(name).find(wanted) != std::string::npos)
            return outputs.multiArray(name);
    }
    return std::nullopt;
}

// Reads the first count values as floats; the caller must have checked that the array holds that
// many.
std::vector<float> leadingValues(const mlrt::MultiArray& array, std::int64_t count)
{
    std::vector<float> values(static_cast<size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        values[static_cast<size_t>(i)] = static_cast<float>(array.value(i));
    return values;
}

Error processingFailed(const std::string& message) { return VadError{VadError::Case::modelProcessingFailed, message}.toError(); }

// A state vector output must hold the whole next state; a shorter one would be read past its end.
Result<std::vector<float>> stateOutput(const mlrt::DictionaryFeatureProvider& outputs, const std::string& name,
                                       const std::string& label)
{
    auto array = findOutput(outputs, name);
    if (!array) {
        VadManager::logger().error("No " + label + " output found");
        return processingFailed("No " + label + " output");
    }
    if (array->count() < VadState::stateSize)
        return processingFailed("The " + label + " output holds " + std::to_string(array->count()) + " values, fewer than " +
                                std::to_string(VadState::stateSize));
    // A longer output is accepted, and only its first stateSize values are kept.
    return leadingValues(*array, VadState::stateSize);
}

}

const AppLogger& VadManager::logger()
{
    // Built on first use, which the language makes thread-safe, and then shared by all managers.
    static const AppLogger logger("VadManager");
    return logger;
}

VadManager::VadManager(const VadConfig& config) : m_config(config) {}

VadManager::VadManager(const VadConfig& config, mlrt::Model model) : m_config(config), m_vadModel(std::move(model))
{
    logger().info("VAD initialized with provided model");
}

Result<std::unique_ptr<VadManager>> VadManager::create(const VadConfig& config) { return createLoaded(config, std::nullopt); }

Result<std::unique_ptr<VadManager>> VadManager::create(const VadConfig& config, const std::string& baseDirectory)
{
    return createLoaded(config, baseDirectory);
}

Result<std::unique_ptr<VadManager>> VadManager::createLoaded(const VadConfig& config,
                                                             const std::optional<std::string>& baseDirectory)
{
    // std::make_unique cannot reach the private constructor, hence the plain new.
    std::unique_ptr<VadManager> manager(new VadManager(config));
    const auto start = Clock::now();
    // On failure the manager is destroyed with this return, so a caller receives either a manager
    // with a model or an error.
    if (auto failed = manager->loadModel(baseDirectory))
        return *failed;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", secondsSince(start));
    logger().info(std::string("VAD system initialized in ") + seconds + "s");
    return manager;
}

// Gives the parent of the downloader's default folder because loadModel adds the "Models" level
// itself.
std::string VadManager::defaultBaseDirectory() { return fs::path(DownloadUtils::defaultModelsRoot()).parent_path().string(); }

bool VadManager::isAvailable() const
{
    std::lock_guard lock(m_mutex);
    return m_vadModel.has_value();
}

Status VadManager::loadModel(const std::optional<std::string>& baseDirectory)
{
    const std::string modelsDirectory = (fs::path(baseDirectory.value_or(defaultBaseDirectory())) / "Models").string();
    SystemInfo::logHostEnvironmentOnce(DownloadUtils::logger());
    // Relies on Repo::vad having an entry among the published models.
    const RepoConversion conversion = PublishedModels::conversion(*PublishedModels::find(Repo::vad));
    auto models = DownloadUtils::loadModelsWithRecovery(Repo::vad, {ModelNames::VAD::sileroVadFile}, modelsDirectory,
                                                        m_config.computeUnits, std::nullopt, &conversion, logger());
    if (!models)
        return models.error();
    const auto found = models->find(ModelNames::VAD::sileroVadFile);
    if (found == models->end()) {
        logger().error("Failed to load VAD model from downloaded models");
        return VadError{VadError::Case::modelLoadingFailed, ""}.toError();
    }
    // The lock covers only the assignment, not the download and load before it, so chunks can
    // still run on the current model meanwhile.
    std::lock_guard lock(m_mutex);
    m_vadModel = found->second;
    logger().info("VAD model loaded successfully");
    return std::nullopt;
}

Result<std::vector<VadResult>> VadManager::processAudio(std::span<const float> samples)
{
    std::lock_guard lock(m_mutex);
    // std::mutex is not recursive, so code that already holds it must call processAudioLocked
    // directly, as segmentSpeechLocked does.
    return processAudioLocked(samples);
}

Result<std::vector<VadResult>> VadManager::processBuffer(const AudioBuffer& buffer)
{
    auto samples = m_audioConverter.resampleBuffer(buffer);
    if (!samples)
        return samples.error();
    return processAudio(samples.value());
}

Result<std::vector<VadResult>> VadManager::processFile(const std::string& path)
{
    auto samples = m_audioConverter.resampleAudioFile(path);
    if (!samples)
        return samples.error();
    return processAudio(samples.value());
}

Result<VadResult> VadManager::processChunk(std::span<const float> chunk, const std::optional<VadState>& state)
{
    std::lock_guard lock(m_mutex);
    // Without a state the chunk is treated as the start of a recording; to continue one, pass the
    // outputState of the previous result.
    return processChunkLocked(chunk, state.value_or(VadState::initial()));
}

Result<std::vector<VadResult>> VadManager::processAudioLocked(std::span<const float> samples)
{
    std::vector<VadResult> results;
    results.reserve(samples.size() / chunkSize + 1);
    // Each call starts from the initial state, so one recording does not influence the next.
    VadState state = VadState::initial();
    for (size_t start = 0; start < samples.size(); start += chunkSize) {
        // The last chunk may be short and is padded later: 10000 samples give chunks of 4096, 4096
        // and 1808, so three results. An error in one chunk drops the results gathered before it.
        auto result = processChunkLocked(samples.subspan(start, std::min<size_t>(chunkSize, samples.size() - start)), state);
        if (!result)
            return result.error();
        // The state must be copied before the next line moves the result away.
        state = result->outputState;
        results.push_back(std::move(result.value()));
    }
    return results;
}

Result<VadResult> VadManager::processChunkLocked(std::span<const float> chunk, const VadState& state)
{
    if (!m_vadModel)
        return VadError{VadError::Case::notInitialized, ""}.toError();
    const auto start = Clock::now();
    std::vector<float> samples(chunk.begin(), chunk.begin() + std::min<size_t>(chunk.size(), chunkSize));
    // Repeating the last sample avoids the sudden step that zeros could put into the waveform. An
    // empty chunk has no last sample to read, so it gets zeros.
    samples.resize(chunkSize, chunk.empty() ? 0.0f : samples.back());
    auto output = runModel(samples, state, *m_vadModel);
    if (!output)
        return output.error();
    VadResult result;
    result.probability = output->probability;
    result.isVoiceActive = output->probability >= m_config.defaultThreshold;
    result.outputState.hiddenState = std::move(output->hiddenState);
    result.outputState.cellState = std::move(output->cellState);
    // The tail of this chunk becomes the context that predict places before the next chunk's
    // samples. It is taken after cutting and padding, so after a short chunk it can consist of
    // repeated samples.
    result.outputState.context.assign(samples.end() - VadState::contextSize, samples.end());
    result.processingTime = secondsSince(start);
    return result;
}

// Gives every failure of predict the same error kind, whether it came from a buffer, the runtime
// or an unusable output, and logs it.
Result<VadManager::ModelOutput> VadManager::runModel(std::span<const float> chunk, const VadState& state, const mlrt::Model& model)
{
    auto output = predict(chunk, state, model);
    if (output)
        return output;
    logger().error("Model processing failed: " + output.error().description());
    return processingFailed(output.error().description());
}

Result<VadManager::ModelOutput> VadManager::predict(std::span<const float> chunk, const VadState& state, const mlrt::Model& model)
{
    using mlrt::ElementType;
    // One row holds the context first and the chunk's samples after it.
    auto audio = m_memoryOptimizer.getPooledBuffer("vad_audio_input", {1, VadState::contextSize + chunkSize}, ElementType::float32);
    if (!audio)
        return audio.error();
    auto hidden = m_memoryOptimizer.getPooledBuffer("vad_hidden_state", {1, VadState::stateSize}, ElementType::float32);
    if (!hidden)
        return hidden.error();
    auto cell = m_memoryOptimizer.getPooledBuffer("vad_cell_state", {1, VadState::stateSize}, ElementType::float32);
    if (!cell)
        return cell.error();
    // Cuts a vector to the array's size, so an oversized state from a caller cannot be copied past
    // the end.
    const auto leading = [](const std::vector<float>& values, size_t count) {
        return std::span<const float>(values).first(std::min(values.size(), count));
    };
    // A pooled array may still hold values from an earlier call. Zeroing it first means that a
    // state vector shorter than expected, or an empty one, is completed with zeros and not with
    // old data.
    for (const mlrt::MultiArray* array : {&audio.value(), &hidden.value(), &cell.value()})
        array->fill(0.0);
    m_memoryOptimizer.copySamples(leading(state.context, VadState::contextSize), audio.value(), 0);
    m_memoryOptimizer.copySamples(chunk.first(std::min<size_t>(chunk.size(), chunkSize)), audio.value(), VadState::contextSize);
    m_memoryOptimizer.copySamples(leading(state.hiddenState, VadState::stateSize), hidden.value(), 0);
    m_memoryOptimizer.copySamples(leading(state.cellState, VadState::stateSize), cell.value(), 0);

    const mlrt::DictionaryFeatureProvider inputs({{"audio_input", mlrt::FeatureValue(audio.value())},
                                                  {"hidden_state", mlrt::FeatureValue(hidden.value())},
                                                  {"cell_state", mlrt::FeatureValue(cell.value())}});
    auto outputs = model.predict(inputs);
    if (!outputs)
        return Error{Error::Kind::modelProcessing, outputs.error().message};
    auto probability = findOutput(outputs.value(), "vad_output");
    // An output without values is refused here because its first value is read below.
    if (!probability || probability->count() < 1) {
        logger().error("No vad output found");
        return processingFailed("No VAD output");
    }
    auto newHidden = stateOutput(outputs.value(), "new_hidden_state", "new hidden state");
    if (!newHidden)
        return newHidden.error();
    auto newCell = stateOutput(outputs.value(), "new_cell_state", "new cell state");
    if (!newCell)
        return newCell.error();
    // Only the first value of the probability output is used.
    return ModelOutput{static_cast<float>(probability->value(0)), std::move(newHidden.value()), std::move(newCell.value())};
}

}
