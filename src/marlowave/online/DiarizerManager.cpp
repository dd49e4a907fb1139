#include "DiarizerManager.h"

#include "marlowave/DiarizerError.h"
#include "marlowave/speakers/L2Normalize.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace marlowave {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Longer chunks than an hour are taken for a mistake, not a setting.
constexpr double longestChunkSeconds = 3600;

// Each local speaker's frames, leaving out frames where two or more speak at once.
std::vector<std::vector<float>> speakerMasks(const std::vector<FrameActivity>& frames, size_t speakers)
{
    std::vector<std::vector<float>> masks(speakers, std::vector<float>(frames.size(), 0.0f));
    for (size_t f = 0; f < frames.size(); ++f) {
        float sum = 0;
        for (size_t s = 0; s < speakers; ++s)
            sum += frames[f][s];
        if (sum < 2.0f)
            for (size_t s = 0; s < speakers; ++s)
                masks[s][f] = frames[f][s];
    }
    return masks;
}

std::vector<float> speakerActivities(const std::vector<FrameActivity>& frames, size_t speakers)
{
    std::vector<float> activities(speakers, 0.0f);
    for (const FrameActivity& frame : frames)
        for (size_t s = 0; s < speakers; ++s)
            activities[s] += frame[s];
    return activities;
}

// A speaker counts as active in a frame above 0.3, or above 0.15 while another speaker is above 0.3.
bool activeIn(const FrameActivity& frame, size_t speaker)
{
    bool otherSpeaks = false;
    for (size_t s = 0; s < frame.size(); ++s)
        otherSpeaks = otherSpeaks || (s != speaker && frame[s] > 0.3f);
    return frame[speaker] > (otherSpeaks ? 0.15f : 0.3f);
}

float l2Norm(std::span<const float> values)
{
    return std::sqrt(sumOfSquares(values));
}

}

DiarizerManager::DiarizerManager(DiarizerConfig config)
    : m_config(config),
      m_speakerManager(1.2f * config.clusteringThreshold, 0.8f * config.clusteringThreshold, config.minSpeechDuration,
                       config.minEmbeddingUpdateDuration)
{
}

void DiarizerManager::initialize(DiarizerModels models)
{
    m_logger.info("Initializing diarization system");
    m_embeddingExtractor.emplace(models.embeddingModel);
    m_logger.info("EmbeddingExtractor initialized with embedding model");
    m_models = std::move(models);
}

void DiarizerManager::cleanup()
{
    m_models.reset();
    m_logger.info("Diarization resources cleaned up");
}

void DiarizerManager::initializeKnownSpeakers(const std::vector<SpeakerManager::SpeakerPointer>& speakers)
{
    m_speakerManager.initializeKnownSpeakers(speakers, SpeakerInitializationMode::skip, true);
}

Result<DiarizerManager::Chunking> DiarizerManager::chunking(int rate) const
{
    if (rate != sampleRate)
        return makeDiarizerError(DiarizerError::processingFailed,
                                 "The diariser takes 16000 Hz audio, not " + std::to_string(rate) + " Hz");
    const double duration = std::round(double(m_config.chunkDuration));
    const double overlap = std::round(double(m_config.chunkOverlap));
    if (!std::isfinite(duration) || duration < 1 || duration > longestChunkSeconds)
        return makeDiarizerError(DiarizerError::processingFailed, "The chunk duration must be 1 to 3600 seconds");
    if (!std::isfinite(overlap) || overlap < 0 || overlap >= duration)
        return makeDiarizerError(DiarizerError::processingFailed,
                                 "The chunk overlap must be at least 0 and shorter than the chunk");
    const auto size = std::int64_t(duration) * rate;
    return Chunking{size, size - std::int64_t(overlap) * rate};
}

Result<DiarizationResult> DiarizerManager::diarize(std::span<const float> samples, int rate)
{
    if (!m_models)
        return makeDiarizerError(DiarizerError::notInitialized);
    const auto chunks = chunking(rate);
    if (!chunks)
        return chunks.error();
    std::vector<float> paddedChunk(size_t(chunks->size), 0.0f);
    std::vector<TimedSpeakerSegment> segments;
    ChunkResult sums;
    const auto count = std::int64_t(samples.size());
    for (std::int64_t start = 0; start < count; start += chunks->step) {
        const auto length = std::min(count - start, chunks->size);
        auto chunk = diarizeChunk(samples.subspan(size_t(start), size_t(length)), m_models->segmentationModel,
                                  paddedChunk, double(start) / double(rate));
        if (!chunk)
            return chunk.error();
        std::move(chunk->segments.begin(), chunk->segments.end(), std::back_inserter(segments));
        sums.segmentationSeconds += chunk->segmentationSeconds;
        sums.embeddingSeconds += chunk->embeddingSeconds;
        sums.clusteringSeconds += chunk->clusteringSeconds;
    }
    // Segments are kept as the chunks gave them: nothing is merged across chunks or silences.
    const auto postStart = Clock::now();
    const double postProcessingSeconds = secondsSince(postStart);
    if (!m_config.debugMode)
        return DiarizationResult{std::move(segments), std::nullopt, std::nullopt};
    return debugResult(std::move(segments), sums, postProcessingSeconds);
}

DiarizationResult DiarizerManager::debugResult(std::vector<TimedSpeakerSegment> segments, const ChunkResult& sums,
                                               double postProcessingSeconds) const
{
    std::map<std::string, std::vector<float>> database;
    for (const auto& [id, speaker] : m_speakerManager.getAllSpeakers())
        database[id] = speaker->currentEmbedding();
    const PipelineTimings timings =
        PipelineTimings::fromStages(m_models->compilationDuration, 0, sums.segmentationSeconds, sums.embeddingSeconds,
                                    sums.clusteringSeconds, postProcessingSeconds);
    return DiarizationResult{std::move(segments), std::move(database), timings};
}

Result<DiarizerManager::ChunkResult> DiarizerManager::diarizeChunk(std::span<const float> chunk,
                                                                   const mlrt::Model& segmentationModel,
                                                                   std::vector<float>& paddedChunk, double chunkOffset)
{
    ChunkResult result;
    const auto start = Clock::now();
    std::fill(paddedChunk.begin(), paddedChunk.end(), 0.0f);
    std::copy_n(chunk.begin(), std::min(chunk.size(), paddedChunk.size()), paddedChunk.begin());
    auto segmented = m_segmentationProcessor.segmentChunk(paddedChunk, segmentationModel, modelInputSamples);
    if (!segmented)
        return segmented.error();
    result.segmentationSeconds = secondsSince(start);

    const auto embeddingStart = Clock::now();
    if (!m_embeddingExtractor)
        return makeDiarizerError(DiarizerError::notInitialized);
    const std::vector<FrameActivity>& frames = segmented->activity.front();
    const size_t speakers = frames.front().size();
    auto embeddings =
        m_embeddingExtractor->extractEmbeddings(paddedChunk, speakerMasks(frames, speakers), m_config.minActiveFramesCount);
    if (!embeddings)
        return embeddings.error();
    result.embeddingSeconds = secondsSince(embeddingStart);

    const auto clusteringStart = Clock::now();
    const std::vector<float> activities = speakerActivities(frames, speakers);
    const std::vector<std::string> ids = assignSpeakers(embeddings.value(), activities);
    result.clusteringSeconds = secondsSince(clusteringStart);

    result.segments = segmentsFromFrames(frames, embeddings.value(), ids, activities, chunkOffset);
    return result;
}

std::vector<std::string> DiarizerManager::assignSpeakers(const std::vector<std::vector<float>>& embeddings,
                                                         const std::vector<float>& activities)
{
    std::vector<std::string> ids(activities.size());
    for (size_t s = 0; s < activities.size(); ++s) {
        if (!(activities[s] > m_config.minActiveFramesCount) || !isValidEmbedding(embeddings[s]))
            continue;
        const auto speaker = m_speakerManager.assignSpeaker(embeddings[s], activities[s] * float(frameSeconds));
        if (speaker)
            ids[s] = speaker->id();
    }
    return ids;
}

std::vector<TimedSpeakerSegment> DiarizerManager::segmentsFromFrames(const std::vector<FrameActivity>& frames,
                                                                     const std::vector<std::vector<float>>& embeddings,
                                                                     const std::vector<std::string>& speakerIds,
                                                                     const std::vector<float>& activities,
                                                                     double chunkOffset) const
{
    std::vector<TimedSpeakerSegment> segments;
    const auto close = [&](size_t s, size_t first, size_t end) {
        if (speakerIds[s].empty() || s >= embeddings.size())
            return;
        const double startTime = chunkOffset + double(first) * frameSeconds;
        const double endTime = chunkOffset + double(end) * frameSeconds;
        if (float(endTime - startTime) < m_config.minSpeechDuration)
            return;
        const float quality = activities[s] / float(end - first) * std::min(l2Norm(embeddings[s]) / 10.0f, 1.0f);
        segments.push_back(TimedSpeakerSegment::make(speakerIds[s], embeddings[s], float(startTime), float(endTime), quality));
    };
    for (size_t s = 0; s < activities.size(); ++s) {
        if (activities[s] < m_config.minActiveFramesCount)
            continue;
        bool inSegment = false;
        size_t first = 0;
        for (size_t f = 0; f < frames.size(); ++f) {
            const bool active = activeIn(frames[f], s);
            if (active && !inSegment)
                first = f;
            else if (!active && inSegment)
                close(s, first, f);
            inSegment = active;
        }
        if (inSegment)
            close(s, first, frames.size());
    }
    std::stable_sort(segments.begin(), segments.end(), [](const TimedSpeakerSegment& a, const TimedSpeakerSegment& b) {
        return a.startTimeSeconds < b.startTimeSeconds;
    });
    return segments;
}

}
