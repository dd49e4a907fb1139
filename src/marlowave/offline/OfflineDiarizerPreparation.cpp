/*
 * Gets the manager's models ready: loads them, hands them to initialize and runs each network once
 * so that the first real run does not pay the start-up cost. A load that fails is tried a second
 * time after the cached repository is deleted, unless the error is final. Warm-up is best effort:
 * its failures are only logged and do not change the result of a preparation. An empty status
 * means success throughout.
 */
#include "OfflineDiarizerManager.h"
#include "OfflineEmbeddingExtractor.h"
#include "marlowave/FormattedNumber.h"
#include "marlowave/Repo.h"
#include "marlowave/ZeroCopyDiarizerFeatureProvider.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace marlowave {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}

OfflineStatus OfflineDiarizerManager::prepareModels(const std::optional<std::string>& directory, bool forceRedownload)
{
    // Held models end the call at once, whatever directory is passed; switching folders takes a
    // forced preparation.
    if (!forceRedownload && m_models) {
        m_logger.debug("Offline diarizer models already prepared; skipping load");
        return std::nullopt;
    }
    // Normalising is purely textual and does not touch the disk: models/./a/../b becomes models/b.
    const std::string base = fs::path(directory.value_or(OfflineDiarizerModels::defaultModelsDirectory())).lexically_normal().string();
    if (forceRedownload) {
        // A failed purge is only a warning, because the load that follows may still succeed.
        if (OfflineStatus failed = purgeCachedRepository(base))
            m_logger.warning("Failed to purge diarizer cache during forced reload: " + failed->description());
    }
    auto first = OfflineDiarizerModels::load(base);
    if (first) {
        // initialize runs only once a load has succeeded, which is why a failed preparation leaves
        // the held models alone.
        initialize(first.value());
        prewarm(first.value());
        m_logger.info("Offline diarizer models loaded from " + base);
        return std::nullopt;
    }
    m_logger.error("Initial offline diarizer model load failed: " + first.failure().description());
    // A refused or mismatching file comes back the same however often it is fetched: what is already
    // there stays, and the error is the answer.
    if (const Error* error = first.failure().packageError(); error && error->isFinal())
        return first.failure();
    m_logger.info("Attempting fallback download and compilation");
    if (OfflineStatus failed = purgeCachedRepository(base))
        m_logger.warning("Failed to remove cached diarizer repo before fallback: " + failed->description());
    // This is the last attempt. Its failure is the one returned; the first is found only in the
    // log.
    auto second = OfflineDiarizerModels::load(base);
    if (!second) {
        m_logger.error("Fallback offline diarizer model load failed: " + second.failure().description());
        return second.failure();
    }
    initialize(second.value());
    prewarm(second.value());
    m_logger.info("Fallback download + compile completed in " + formattedNumber("%.2f", second->compilationDuration) +
                  "s at " + base);
    return std::nullopt;
}

// Deletes the diariser's own folder under the base folder and leaves its neighbours alone. A
// repository that is not there counts as success, so a first-time preparation can call this
// freely.
OfflineStatus OfflineDiarizerManager::purgeCachedRepository(const std::string& baseFolder)
{
    const fs::path repository = fs::path(baseFolder) / repoFolderName(Repo::diarizer);
    std::error_code error;
    if (!fs::exists(repository, error))
        return std::nullopt;
    // The error code form reports a failed removal through the status instead of an exception.
    fs::remove_all(repository, error);
    if (error)
        return OfflineFailure(Error{Error::Kind::fileSystem, "Cannot remove " + repository.string() + ": " + error.message(),
                                    0, repository.string()});
    return std::nullopt;
}

void OfflineDiarizerManager::prewarm(const OfflineDiarizerModels& models) const
{
    Clock::time_point start = Clock::now();
    if (OfflineStatus failed = warmUpSegmentationModel(models.segmentationModel))
        m_logger.debug("Segmentation prewarm skipped: " + failed->description());
    else
        m_logger.debug("Segmentation model prewarmed in " + formattedNumber("%.3f", secondsSince(start)) + "s");
    // The clock restarts so the embedding figure leaves out the segmentation warm-up.
    start = Clock::now();
    if (OfflineStatus failed = warmUpEmbeddingStack(models))
        m_logger.debug("Embedding prewarm skipped: " + failed->description());
    else
        m_logger.debug("Embedding stack prewarmed in " + formattedNumber("%.3f", secondsSince(start)) + "s");
}

// Runs one prediction on an input of the configured window length, shaped batch, channel, samples.
// The output is dropped; only whether the prediction worked matters.
OfflineStatus OfflineDiarizerManager::warmUpSegmentationModel(const mlrt::Model& model) const
{
    auto input = mlrt::MultiArray::make({1, 1, m_config.segmentation.windowSamples()}, mlrt::ElementType::float32);
    if (!input)
        return OfflineFailure(input.error());
    auto predicted = model.predict(ZeroCopyDiarizerFeatureProvider({{"audio", mlrt::FeatureValue(input.value())}}));
    if (!predicted)
        return OfflineFailure(predicted.error());
    return std::nullopt;
}

// Sends one window of silence through the real extraction path rather than calling the models
// directly. Building the extractor also checks the model features, so a mismatch shows up here
// first.
OfflineStatus OfflineDiarizerManager::warmUpEmbeddingStack(const OfflineDiarizerModels& models) const
{
    auto extractor = OfflineEmbeddingExtractor::make(models.fbankModel, models.embeddingModel,
                                                     PLDATransform(models.pldaRhoModel, models.pldaPsi), m_config);
    if (!extractor)
        return extractor.failure();
    // The smallest segmentation that still gets through: one chunk, one frame, one speaker. The
    // weights must not be empty, because extractEmbeddingsFromSegmentation skips chunks without
    // any.
    SegmentationOutput silent;
    silent.logProbs = {{{0.0f}}};
    silent.speakerWeights = {{{1.0f}}};
    silent.numChunks = silent.numFrames = silent.numSpeakers = 1;
    silent.chunkOffsets = {0.0};
    // The single frame spans the whole window, and the floor keeps its length above zero: a 10 s
    // window gives 10, a window of 0 gives 0.001.
    silent.frameDuration = std::max(m_config.segmentation.windowDurationSeconds, 0.001);
    auto embeddings = extractor->extractEmbeddingsFromSegmentation(
        std::vector<float>(static_cast<std::size_t>(m_config.segmentation.windowSamples()), 0.0f), silent);
    if (!embeddings)
        return embeddings.failure();
    return std::nullopt;
}

}
