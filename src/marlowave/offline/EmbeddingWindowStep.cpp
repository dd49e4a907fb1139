/*
 * Turns one prepared window into an embedding per speaker and later adds the PLDA projections in
 * batches. embedWindow computes the audio features once and embedSpeakers reuses them for each
 * speaker with that speaker's own weight mask. These two write to a local result, so windows can
 * run side by side. absorb and flushPlda change the shared run state and have to be called one at
 * a time. Pending vectors and pending records stay matched by index until a flush joins them with
 * their projections.
 */
#include "LinearResamplingMap.h"
#include "OfflineEmbeddingExtractor.h"

#include <chrono>
#include <cmath>
#include <numeric>

namespace marlowave {

namespace {

using Clock = std::chrono::steady_clock;

// A frame counts towards a speaker's span above this weight.
constexpr float activityThreshold = 0.001f;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

float total(const std::vector<float>& values)
{
    return std::accumulate(values.begin(), values.end(), 0.0f);
}

OfflineDiarizationError processingFailed(std::string message)
{
    return {OfflineDiarizationError::Case::processingFailed, std::move(message)};
}

}

OfflineResult<ChunkEmbeddings> OfflineEmbeddingExtractor::embedWindow(const WindowJob& job) const
{
    ChunkEmbeddings embeddings;
    const Clock::time_point start = Clock::now();
    auto features = computeFbankBatch({job.audio});
    if (!features)
        return features.failure();
    embeddings.statistics.fbankTotal += secondsSince(start);
    // The batch holds one input, so exactly one output is expected. The check also makes the
    // front() below valid.
    if (features->size() != 1)
        return processingFailed("FBANK batch produced " + std::to_string(features->size()) + " outputs for 1 inputs");
    if (OfflineStatus failed = embedSpeakers(job.chunk, features->front(), embeddings))
        return *failed;
    return embeddings;
}

OfflineStatus OfflineEmbeddingExtractor::absorb(ChunkEmbeddings embeddings, EmbeddingRunState& state) const
{
    state.statistics += embeddings.statistics;
    for (TimedEmbedding& record : embeddings.records) {
        // The vector is copied before the record is moved, since the move would leave it empty.
        // Both lists grow together, so index k means the same embedding in each.
        state.pendingEmbeddings.push_back(record.embedding256);
        state.pendingRecords.push_back(std::move(record));
        // Testing for equality is enough, because one embedding is added at a time and a
        // successful flush empties the list.
        if (static_cast<int>(state.pendingEmbeddings.size()) == state.pldaBatchSize) {
            if (OfflineStatus failed = flushPlda(state))
                return failed;
        }
    }
    return std::nullopt;
}

OfflineStatus OfflineEmbeddingExtractor::embedSpeakers(const OfflineChunkBatchInfo& chunk, const mlrt::MultiArray& fbank,
                                                       ChunkEmbeddings& out) const
{
    const std::int64_t frames = static_cast<std::int64_t>(chunk.speakerWeights.size());
    // The first row sets the speaker count. Shorter rows are read as zero for the speakers they
    // lack, and extra values in longer rows are ignored.
    const std::int64_t speakers = frames ? static_cast<std::int64_t>(chunk.speakerWeights.front().size()) : 0;
    if (frames == 0 || speakers == 0)
        return std::nullopt;
    const float threshold = activityThreshold;
    // The shortest wanted segment, expressed in frames and rounded up: 0.5 s at 0.03 s per frame
    // is 16.67, so 17. It is at least 1, also when the frame duration is unknown.
    const float minimumMass =
        chunk.frameDuration > 0
            ? std::max(1.0f, static_cast<float>(std::ceil(m_config.embedding.minSegmentDurationSeconds / chunk.frameDuration)))
            : 1.0f;
    // One row of weights per speaker, owned by this window: windows are embedded side by side.
    std::vector<float> columns(static_cast<std::size_t>(speakers * frames), 0.0f);
    const std::int64_t columnStride = frames;
    std::vector<bool> overlap(static_cast<std::size_t>(frames), false);
    for (std::int64_t f = 0; f < frames; ++f) {
        const auto& row = chunk.speakerWeights[static_cast<std::size_t>(f)];
        int active = 0;
        for (std::int64_t s = 0; s < speakers; ++s) {
            const float weight = static_cast<std::size_t>(s) < row.size() ? row[static_cast<std::size_t>(s)] : 0.0f;
            columns[static_cast<std::size_t>(s * columnStride + f)] = weight;
            active += weight > threshold ? 1 : 0;
        }
        // A frame is marked when two or more speakers are above the threshold. With excludeOverlap
        // off nothing is marked, so the mask without overlap equals the full weights.
        overlap[static_cast<std::size_t>(f)] = m_config.embedding.excludeOverlap && active >= 2;
    }
    EmbeddingStatistics& statistics = out.statistics;
    for (std::int64_t s = 0; s < speakers; ++s) {
        statistics.masksEvaluated += 1;
        Clock::time_point start = Clock::now();
        const auto row = columns.begin() + s * columnStride;
        const std::vector<float> weights(row, row + frames);
        const float sum = total(weights);
        // A speaker who is silent in the whole window produces no record, so the records of a
        // window can skip speaker indices.
        if (sum <= 0) {
            statistics.maskPrepTotal += secondsSince(start);
            statistics.emptyMasks += 1;
            continue;
        }
        std::vector<float> clean = weights;
        for (std::size_t f = 0; f < clean.size(); ++f)
            clean[f] = overlap[f] ? 0.0f : clean[f];
        const float cleanSum = total(clean);
        std::vector<float> mask = clean;
        float mass = cleanSum;
        // Too little speech without overlap brings back the full weights instead of dropping the
        // speaker. With a minimum of 17, a sum of 40 and 10 left without overlap, the mask is the
        // full weights and the mass 40. A speaker short even with overlap is embedded as well and
        // also counts as a fallback.
        if (cleanSum < minimumMass) {
            statistics.fallbackMasks += 1;
            mask = weights;
            mass = sum;
        }
        statistics.maskPrepTotal += secondsSince(start);
        if (mass <= 0) {
            statistics.emptyMasks += 1;
            continue;
        }
        start = Clock::now();
        // Resampled to the frame count the model takes. The mask itself keeps the chunk's frames,
        // which the start and end frames below rely on.
        const std::vector<float> resampled =
            frames == m_weightFrameCount
                ? mask
                : applyLinearResampling(mask, makeLinearResamplingMap(static_cast<int>(frames), static_cast<int>(m_weightFrameCount)));
        statistics.resampleTotal += secondsSince(start);
        // Shrinking can lose a brief stretch of speech: going from 10 frames to 2 reads positions
        // 2 and 7, so weight that lies just on frame 4 disappears.
        if (resampled.empty() || total(resampled) <= 0) {
            statistics.emptyMasks += 1;
            continue;
        }
        start = Clock::now();
        auto weightsArray = makeWeightsArray(resampled);
        if (!weightsArray)
            return weightsArray.failure();
        auto embedding = computeEmbedding(fbank, weightsArray.value());
        if (!embedding)
            return embedding.failure();
        statistics.embeddingTotal += secondsSince(start);
        int startFrame = -1, endFrame = -1;
        // Finds the first and last frame above the threshold. Pauses between them stay inside the
        // span.
        for (std::size_t f = 0; f < mask.size(); ++f) {
            if (mask[f] > threshold) {
                startFrame = startFrame < 0 ? static_cast<int>(f) : startFrame;
                endFrame = static_cast<int>(f);
            }
        }
        // A mask can have enough mass with no frame above the threshold, as many tiny weights add
        // up. The span then becomes frame 0 alone.
        startFrame = std::max(startFrame, 0);
        endFrame = endFrame < 0 ? startFrame : endFrame;
        statistics.masksGenerated += 1;
        statistics.activeFrameTotal += static_cast<double>(mass);
        TimedEmbedding record;
        record.chunkIndex = chunk.chunkIndex;
        record.speakerIndex = static_cast<int>(s);
        record.startFrame = startFrame;
        record.endFrame = endFrame;
        // Moved here because the resampling and the span search above still read the mask.
        record.frameWeights = std::move(mask);
        record.startTime = chunk.chunkOffsetSeconds + startFrame * chunk.frameDuration;
        // The end frame is inclusive, so its own duration is added. Frames 10 to 19 of 0.02 s at
        // offset 30 s run from 30.2 s to 30.4 s.
        record.endTime = chunk.chunkOffsetSeconds + (endFrame + 1) * chunk.frameDuration;
        record.embedding256 = std::move(embedding.value());
        out.records.push_back(std::move(record));
    }
    return std::nullopt;
}

// Projects all pending embeddings in one call and moves the completed records to the results in
// the order they were absorbed. Both callers make sure that something is pending.
OfflineStatus OfflineEmbeddingExtractor::flushPlda(EmbeddingRunState& state) const
{
    const Clock::time_point start = Clock::now();
    auto rho = m_pldaTransform.transformBatch(state.pendingEmbeddings);
    if (!rho)
        return rho.failure();
    state.statistics.pldaTotal += secondsSince(start);
    state.statistics.pldaEmbeddings += static_cast<int>(rho->size());
    state.statistics.pldaBatches += 1;
    // Checked before the loop, which pairs records and projections by index and would otherwise
    // read past the shorter list.
    if (rho->size() != state.pendingRecords.size())
        return processingFailed("PldaRho batch size mismatch (expected " + std::to_string(state.pendingRecords.size()) +
                                ", got " + std::to_string(rho->size()) + ")");
    for (std::size_t k = 0; k < state.pendingRecords.size(); ++k) {
        state.pendingRecords[k].rho128 = std::move(rho.value()[k]);
        state.results.push_back(std::move(state.pendingRecords[k]));
    }
    // Both lists are emptied together, so the next batch starts aligned and at size zero.
    state.pendingEmbeddings.clear();
    state.pendingRecords.clear();
    return std::nullopt;
}

}
