/*
 * Runs the offline diarisation pipeline from audio to speaker segments. Samples and files both end
 * in one shared path, which validates the configuration, makes sure models are present, runs the
 * stages, clusters, rebuilds the segments, exports if asked and fills in timings. Segmentation and
 * embedding extraction run on two threads joined by a chunk channel, so embedding can start before
 * segmentation has finished; the rest is sequential and needs both results. The models are kept
 * between runs, so they are prepared at the first run unless initialize was called earlier.
 */
#include "OfflineDiarizerManager.h"

#include "AHCClustering.h"
#include "EmbeddingExport.h"
#include "OfflineClusterAssignment.h"
#include "OfflineEmbeddingExtractor.h"
#include "OfflineReconstruction.h"
#include "OfflineSegmentationProcessor.h"
#include "VBxClustering.h"
#include "marlowave/ArrayAudioSampleSource.h"
#include "marlowave/NumberText.h"
#include "marlowave/StreamingAudioSourceFactory.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <stop_token>
#include <thread>

namespace marlowave {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Assignments {0, 1, 0} give "[0: 2, 1: 1]", and none give "[]".
std::string histogramText(const std::vector<int>& assignments)
{
    std::map<int, int> counts;
    for (int assignment : assignments)
        counts[assignment] += 1;
    std::string text = "[";
    for (const auto& [index, count] : counts)
        text += (text.size() > 1 ? ", " : "") + std::to_string(index) + ": " + std::to_string(count);
    return text + "]";
}

// The failure to report when a stage failed: a real one over the other stage's cancellation.
OfflineFailure firstFailure(const std::optional<OfflineFailure>& segmentation, const std::optional<OfflineFailure>& embedding)
{
    // When one stage fails it asks the other to stop, so the other may report a cancellation that
    // is a mere consequence; that one mustn't hide the cause.
    if (segmentation && !segmentation->isCancellation())
        return *segmentation;
    if (embedding && !embedding->isCancellation())
        return *embedding;
    // At least one failure must be set, since the second is dereferenced without a test.
    return segmentation ? *segmentation : *embedding;
}

}

OfflineDiarizerManager::OfflineDiarizerManager(OfflineDiarizerConfig config)
    : m_logger("OfflineDiarizer"), m_config(std::move(config))
{
}

void OfflineDiarizerManager::initialize(OfflineDiarizerModels models)
{
    m_models = std::move(models);
    m_logger.info("Offline diarizer models initialized");
}

OfflineResult<OfflineDiarizationResult> OfflineDiarizerManager::process(std::vector<float> samples)
{
    const ArrayAudioSampleSource source(std::move(samples));
    // Samples already in memory have no loading time, hence the 0.
    return processSource(source, 0);
}

OfflineResult<OfflineDiarizationResult> OfflineDiarizerManager::processFile(const std::string& path)
{
    const StreamingAudioSourceFactory factory;
    auto made = factory.make(path, m_config.segmentation.sampleRate);
    if (!made)
        return made.error();
    auto result = processSource(*made->source, made->elapsedSeconds);
    // Cleanup has to wait until processing has finished reading the source, and runs after a
    // failed result too.
    made->source->cleanup();
    return result;
}

OfflineResult<OfflineDiarizationResult> OfflineDiarizerManager::processSource(const StreamingAudioSampleSource& source,
                                                                              double audioLoadingSeconds)
{
    // Checked before the models, so a bad setting fails without preparing them. It also ensures
    // the sample rate is at least 1 for the division further down.
    if (auto invalid = OfflineDiarizerConfig(m_config).validate())
        return *invalid;
    if (!m_models) {
        if (OfflineStatus failed = prepareModels())
            return *failed;
    }
    // Guards the dereference below in case preparing reported success without setting the models.
    if (!m_models)
        return OfflineDiarizationError{OfflineDiarizationError::Case::modelNotLoaded, "offline-diarizer"};
    const OfflineDiarizerModels models = *m_models;
    // The clock starts after the models are ready, so compilation isn't in the measured run and is
    // added back to the total from the models' own record.
    const Clock::time_point start = Clock::now();
    auto stages = runStages(source, models);
    if (!stages)
        return stages.failure();
    m_logger.debug("Segmentation completed in " + shortestDecimal(stages->segmentationSeconds) + "s (async)");
    m_logger.debug("Embedding extraction produced " + std::to_string(stages->embeddings.size()) + " vectors in " +
                   shortestDecimal(stages->embeddingSeconds) + "s (async)");
    if (stages->embeddings.empty())
        return OfflineDiarizationError{OfflineDiarizationError::Case::noSpeechDetected, {}};
    const Clock::time_point clusteringStart = Clock::now();
    const Clustering clustering = cluster(stages.value(), models);
    const double clusteringSeconds = secondsSince(clusteringStart);
    if (clustering.assignments.empty())
        m_logger.debug("Clustering completed in " + shortestDecimal(clusteringSeconds) + "s with no assignments");
    else
        m_logger.debug("Clustering completed in " + shortestDecimal(clusteringSeconds) + "s with " +
                       std::to_string(clustering.centroids.size()) + " centroids (assignment histogram: " +
                       histogramText(clustering.assignments) + ")");
    const OfflineReconstruction reconstruction(m_config, AppLogger("OfflineReconstruction"));
    OfflineDiarizationResult result;
    const double audioSeconds = double(source.sampleCount()) / m_config.segmentation.sampleRate;
    result.segments = reconstruction.buildSegments(stages->segmentation, clustering.table, clustering.centroids, audioSeconds);
    result.speakerDatabase = OfflineReconstruction::buildSpeakerDatabase(result.segments);
    if (const auto& path = m_config.exportSettings.embeddingsPath) {
        // A failed export discards the segments already built: the caller gets the failure
        // instead.
        if (auto failed = exportEmbeddings(stages->embeddings, clustering.assignments, *path, m_logger))
            return *failed;
    }
    // Taken after reconstruction and export, so what remains once inference is subtracted covers
    // both.
    const double total = secondsSince(start);
    PipelineTimings& timings = result.timings;
    timings.modelCompilationSeconds = models.compilationDuration;
    timings.audioLoadingSeconds = audioLoadingSeconds;
    timings.segmentationSeconds = stages->segmentationSeconds;
    timings.embeddingExtractionSeconds = stages->embeddingSeconds;
    timings.speakerClusteringSeconds = clusteringSeconds;
    // Adds the stages as if they ran in turn. With 4 s of segmentation, 5 s of embedding and 1 s
    // of clustering this is 10 s; a run of 7 s leaves 0 for post-processing, a run of 12 s leaves
    // 2 s.
    timings.totalInferenceSeconds = stages->segmentationSeconds + stages->embeddingSeconds + clusteringSeconds;
    // The two stages overlap, so their sum may exceed the run: post-processing is floored at 0.
    timings.postProcessingSeconds = std::max(0.0, total - timings.totalInferenceSeconds);
    timings.totalProcessingSeconds = timings.modelCompilationSeconds + audioLoadingSeconds + timings.totalInferenceSeconds +
                                     timings.postProcessingSeconds;
    return result;
}

OfflineResult<OfflineDiarizerManager::Stages> OfflineDiarizerManager::runStages(const StreamingAudioSampleSource& source,
                                                                                const OfflineDiarizerModels& models) const
{
    // Declared before the threads because both capture them by reference. Each thread writes its
    // own members of stages and its own failure, and these are read after the joins, so no lock is
    // needed.
    SegmentationChunkChannel channel;
    std::stop_source stop;
    Stages stages;
    std::optional<OfflineFailure> segmentationFailure, embeddingFailure;
    // Both threads are always joined before this returns, so neither outlives the source or the channel.
    std::thread segmentation([&, config = m_config] {
        const Clock::time_point start = Clock::now();
        const OfflineSegmentationProcessor processor;
        auto output = processor.process(
            source, models.segmentationModel, config, [&channel](const SegmentationChunk& chunk) { return channel.yield(chunk); },
            stop.get_token());
        if (!output) {
            // The other thread is told twice: through the channel it reads from and through the
            // stop token it was given.
            segmentationFailure = output.failure();
            channel.finish(output.failure());
            stop.request_stop();
            return;
        }
        channel.finish();
        stages.segmentation = std::move(output.value());
        stages.segmentationSeconds = secondsSince(start);
    });
    std::thread embedding([&, config = m_config] {
        const PLDATransform plda(models.pldaRhoModel, models.pldaPsi);
        // Built before the clock starts, so setting up the extractor isn't counted in the
        // embedding time. A failure here takes the same path as a failed extraction.
        auto extractor = OfflineEmbeddingExtractor::make(models.fbankModel, models.embeddingModel, plda, config);
        const Clock::time_point start = Clock::now();
        auto embeddings = extractor ? extractor->extractEmbeddings(source, channel, stop.get_token())
                                    : OfflineResult<std::vector<TimedEmbedding>>(extractor.failure());
        if (!embeddings) {
            embeddingFailure = embeddings.failure();
            channel.terminate();
            stop.request_stop();
            return;
        }
        stages.embeddings = std::move(embeddings.value());
        stages.embeddingSeconds = secondsSince(start);
    });
    segmentation.join();
    embedding.join();
    if (segmentationFailure || embeddingFailure)
        return firstFailure(segmentationFailure, embeddingFailure);
    return stages;
}

OfflineDiarizerManager::Clustering OfflineDiarizerManager::cluster(const Stages& stages, const OfflineDiarizerModels& models) const
{
    std::vector<std::vector<double>> vectors, rho;
    for (const TimedEmbedding& embedding : stages.embeddings) {
        vectors.emplace_back(embedding.embedding256.begin(), embedding.embedding256.end());
        rho.push_back(embedding.rho128);
    }
    const std::vector<int> valid = OfflineClusterAssignment::validEmbeddingIndices(stages.embeddings);
    std::vector<std::vector<double>> filtered, filteredRho;
    // One index list filters both, so their rows stay paired: if the second of three embeddings
    // holds a NaN in embedding256, valid is {0, 2} and filtered row 1 is embedding 2 in both
    // lists.
    for (int index : valid) {
        filtered.push_back(vectors[static_cast<std::size_t>(index)]);
        filteredRho.push_back(rho[static_cast<std::size_t>(index)]);
    }
    m_logger.debug("Clustering will use " + std::to_string(filtered.size()) + "/" + std::to_string(vectors.size()) +
                   " embeddings (NaN filtered)");
    // A single vector has nothing to be merged with, so it gets label 0 without clustering.
    std::vector<int> warmStart;
    if (filtered.size() >= 2)
        warmStart = AHCClustering(AppLogger("OfflineAHC")).cluster(filtered, m_config.clustering.threshold);
    else if (filtered.size() == 1)
        warmStart = {0};
    VBxOutput vbx;
    if (!filteredRho.empty() && !warmStart.empty())
        vbx = VBxClustering(m_config, models.pldaPsi, AppLogger("OfflineVBx")).cluster(filteredRho, warmStart);
    Clustering clustering;
    clustering.centroids = OfflineClusterAssignment::computeCentroids(filtered, vbx.gamma, vbx.pi, warmStart).vectors;
    if (clustering.centroids.empty())
        clustering.centroids = OfflineClusterAssignment::globalMeanCentroid(vectors);
    // All vectors are assigned, including those left out of the centroids, so that assignments
    // keep the positions of stages.embeddings; the table pairs the two by index.
    clustering.assignments = OfflineClusterAssignment::assignToCentroids(vectors, clustering.centroids);
    clustering.table = OfflineClusterAssignment::buildClusterAssignments(
        stages.segmentation, stages.embeddings, clustering.assignments, static_cast<int>(clustering.centroids.size()));
    return clustering;
}

}
