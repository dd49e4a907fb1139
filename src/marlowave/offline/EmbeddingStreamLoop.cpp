/*
 * Drives a whole extraction: it pulls segmentation chunks until the channel ends, cuts the
 * matching audio for each, hands the window to a task that embeds it, and collects the results for
 * the PLDA projection. Preparation and collection share one run state, while the tasks work on
 * jobs of their own. After the last chunk the outstanding tasks are finished first and the
 * remaining partial PLDA batch is flushed second, since finishing can still add embeddings to that
 * batch. Any failure other than a failed warmup ends the run without results.
 */
#include "ArrayRows.h"
#include "OfflineEmbeddingExtractor.h"
#include "marlowave/DiarizerError.h"
#include "marlowave/FormattedNumber.h"
#include "marlowave/tasks/OrderedTasks.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace marlowave {

namespace {

std::string fixed(const char* format, double value)
{
    return formattedNumber(format, value);
}

// A count of zero gives 0 instead of a division by zero, so the summary can be written when some
// stage never ran.
double perItem(double milliseconds, int count)
{
    return count > 0 ? milliseconds / count : 0.0;
}

}

OfflineResult<std::vector<TimedEmbedding>> OfflineEmbeddingExtractor::extractEmbeddings(const StreamingAudioSampleSource& source,
                                                                                      SegmentationChunkChannel& chunks,
                                                                                      std::stop_token stop) const
{
    EmbeddingRunState state;
    // Held to the smaller of the configured size and the model's limit, but never below 1, because
    // absorb flushes when the pending count equals this number. A configured 64 with a model limit
    // of 32 gives 32.
    state.pldaBatchSize = std::max(1, std::min(m_config.embedding.batchSize, m_modelBatchLimit));
    state.results.reserve(static_cast<std::size_t>(8 * std::max(1, m_config.embedding.batchSize)));
    // One buffer serves every window. This works because prepareWindow copies the samples into a
    // new array before the job leaves for its task.
    std::vector<float> window(static_cast<std::size_t>(m_config.segmentation.windowSamples()));
    // A status that holds a value is a failure. Here it is merely logged, and extraction goes on.
    if (OfflineStatus warm = warmUp())
        m_logger.debug("Embedding warmup skipped due to error: " + warm->description());
    // Changes the run state without a lock, as prepareWindow does, so it must not run at the same
    // time as the loop body or another call of itself.
    const auto take = [&](OfflineResult<ChunkEmbeddings> embedded) -> OfflineStatus {
        if (!embedded)
            return embedded.failure();
        return absorb(std::move(embedded.value()), state);
    };
    OrderedTasks<OfflineResult<ChunkEmbeddings>> windows(m_share.concurrent);
    for (;;) {
        if (stop.stop_requested())
            return OfflineFailure::cancelled();
        auto next = chunks.next(stop);
        // Two levels are told apart: a failed result stops the run, while a result holding no
        // chunk marks the normal end of the stream.
        if (!next)
            return next.failure();
        if (!next->has_value())
            break;
        auto job = prepareWindow(source, std::move(*next.value()), window, state);
        if (!job)
            return job.failure();
        // An empty job means the chunk has no weights or no audio, so it is passed over without an
        // error.
        if (!job->has_value())
            continue;
        // The task owns its job and calls a const method, so it needs neither the run state nor
        // the shared window buffer, both of which the next pass of the loop changes.
        if (OfflineStatus failed = windows.submit([this, job = std::move(*job.value())] { return embedWindow(job); }, take))
            return *failed;
    }
    if (OfflineStatus failed = windows.finish(take))
        return *failed;
    // Full batches were flushed as they filled. With a batch size of 32 and 70 embeddings, 6 are
    // still pending here.
    if (!state.pendingEmbeddings.empty()) {
        if (OfflineStatus failed = flushPlda(state))
            return *failed;
    }
    // Logged before the return, because the result count must be read before the vector is moved
    // out.
    logSummary(state.statistics, state.results.size());
    return std::move(state.results);
}

OfflineResult<std::optional<WindowJob>> OfflineEmbeddingExtractor::prepareWindow(const StreamingAudioSampleSource& source,
                                                                                 SegmentationChunk chunk, std::vector<float>& window,
                                                                                 EmbeddingRunState& state) const
{
    if (chunk.speakerWeights.empty())
        return std::optional<WindowJob>();
    const auto& segmentation = m_config.segmentation;
    // A chunk without a finite offset is placed by its index: chunk 3 with windows of 10 s starts
    // at 30 s.
    const double offset = std::isfinite(chunk.chunkOffsetSeconds) ? chunk.chunkOffsetSeconds
                                                                   : chunk.chunkIndex * segmentation.windowDurationSeconds;
    const std::int64_t total = source.sampleCount();
    // Clamped while still a double, so a negative or very large offset cannot overflow the
    // conversion to an integer. An offset past the end becomes the sample count, which leaves no
    // samples and skips the window.
    const double position = std::clamp(offset * segmentation.sampleRate, 0.0, static_cast<double>(total));
    const std::int64_t start = std::llround(position);
    const auto length = static_cast<std::int64_t>(window.size());
    const std::int64_t end = std::min(start + length, total);
    if (end - start <= 0)
        return std::optional<WindowJob>();
    // Without a usable frame duration the window is divided evenly over its weight rows: 10 s over
    // 500 rows gives 0.02 s.
    const double frameDuration = chunk.frameDuration > 0
                                     ? chunk.frameDuration
                                     : segmentation.windowDurationSeconds / static_cast<double>(chunk.speakerWeights.size());
    // The buffer still holds the previous window, so it is cleared to keep old samples out of any
    // part the copy does not fill.
    std::fill(window.begin(), window.end(), 0.0f);
    source.copySamples(window.data(), start, length);
    auto input = m_memoryOptimizer->createAlignedArray(m_fbankInputShape, mlrt::ElementType::float32);
    if (!input)
        return OfflineFailure(makeDiarizerError(DiarizerError::memoryAllocationFailed));
    // Bounded by the real samples of this window, the model's audio length and the array's size,
    // whichever is smallest. A last window with 3 s of audio left writes just those 3 s.
    writeRowMajor(input.value(), 0, window.data(), std::min({end - start, m_audioSampleCount, input->count()}));
    state.statistics.windowsGathered += 1;
    return std::optional<WindowJob>(
        WindowJob{input.value(), {chunk.chunkIndex, offset, frameDuration, std::move(chunk.speakerWeights)}});
}

// Each clock is averaged over the count that fits its stage: windows for the features, evaluated
// speakers for mask preparation, and generated masks for the rest. Clocks are kept in seconds and
// printed in milliseconds.
void OfflineEmbeddingExtractor::logSummary(const EmbeddingStatistics& statistics, std::size_t resultCount) const
{
    const int valid = statistics.masksGenerated;
    if (valid == 0)
        m_logger.debug("Embedding extractor produced no valid speaker masks");
    else
        m_logger.debug("Embedding masks generated: " + std::to_string(resultCount) + " (meanActiveFrames=" +
                       fixed("%.2f", statistics.activeFrameTotal / valid) +
                       ", fallbackMasks=" + std::to_string(statistics.fallbackMasks) +
                       ", emptyMasks=" + std::to_string(statistics.emptyMasks) + ")");
    // A run that gathered nothing has no timings worth a line, so neither the log nor the
    // profiling output gets one.
    if (statistics.windowsGathered == 0 && statistics.masksEvaluated == 0 && statistics.pldaEmbeddings == 0)
        return;
    const double fbank = statistics.fbankTotal * 1000, mask = statistics.maskPrepTotal * 1000;
    const double resample = statistics.resampleTotal * 1000, embedding = statistics.embeddingTotal * 1000;
    const double plda = statistics.pldaTotal * 1000;
    const std::string line =
        "Embedding timings: fbankTotal=" + fixed("%.2f", fbank) + "ms (perWindow=" +
        fixed("%.3f", perItem(fbank, statistics.windowsGathered)) + "ms), maskPrepTotal=" + fixed("%.2f", mask) +
        "ms (perEval=" + fixed("%.3f", perItem(mask, statistics.masksEvaluated)) + "ms), resampleTotal=" +
        fixed("%.2f", resample) + "ms (perValid=" + fixed("%.3f", perItem(resample, valid)) + "ms), embeddingTotal=" +
        fixed("%.2f", embedding) + "ms (perValid=" + fixed("%.3f", perItem(embedding, valid)) + "ms), pldaTotal=" +
        fixed("%.2f", plda) + "ms (perValid=" + fixed("%.3f", perItem(plda, valid)) + "ms), batches(plda=" +
        std::to_string(statistics.pldaBatches) + ")";
    m_logger.debug(line);
    writeProfilingLine(line);
}

}
