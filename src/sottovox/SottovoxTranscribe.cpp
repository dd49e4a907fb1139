// One file or one sample array: a single run over the whole array, or voice chunks run as a batch.
#include "Sottovox.h"

#include "AudioChunking.h"
#include "AudioProcessor.h"
#include "Constants.h"
#include "EnergyVAD.h"
#include "VADAudioChunker.h"

#include <chrono>
#include <sstream>

namespace sottovox {

namespace {

// Default stream formatting gives up to six significant digits without trailing zeros, so 0.5 is
// written as 0.5, where std::to_string would give 0.500000.
std::string defaultDoubleText(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

} // namespace

// The length comes from the feature extractor, and the constant steps in when the extractor cannot
// tell. transcribeSampleArray compares against it and transcribeInChunks splits by it, so both
// must keep using this one source.
std::int64_t Sottovox::windowSamples() const
{
    return featureExtractor->inputSampleCount().value_or(Constants::defaultWindowSamples);
}

Sottovox::Outcome Sottovox::transcribeFile(const std::string& path, const std::optional<DecodingOptions>& options,
                                           const TokenCallback& callback, std::stop_token stop)
{
    reportTranscriptionState(TranscriptionState::convertingAudio);
    const auto start = std::chrono::steady_clock::now();
    auto samples = AudioProcessor::readAudioSamples(path, audioInputConfig.channelMode, 0.0);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The loading time is stored before the samples are handed on, because transcribeWithNewTask
    // starts its task from currentTimings(). It is recorded for a failed read too.
    m_currentTimings.modifyValue([&](TranscriptionTimings& timings) { timings.audioLoading = elapsed; });
    Logging::debug("Audio loading and convert time: " + defaultDoubleText(elapsed));
    Logging::reportMemoryUsage("Audio Loading and Convert");
    if (!samples)
        return samples.error();
    reportTranscriptionState(TranscriptionState::transcribing);
    // The empty segment callback lets transcribeSampleArray fall back to segmentDiscoveryCallback
    // for a single run.
    Outcome outcome = transcribeSampleArray(samples.value(), options, callback, {}, stop);
    reportTranscriptionState(TranscriptionState::finished);
    return outcome;
}

// Reduces the list from transcribeFile to its first result. An empty list becomes a successful
// null pointer, so callers have to test the pointer as well as the error.
Result<std::shared_ptr<TranscriptionResult>, WhisperError> Sottovox::transcribeFileToResult(
    const std::string& path, const std::optional<DecodingOptions>& options, const TokenCallback& callback,
    std::stop_token stop)
{
    Outcome outcome = transcribeFile(path, options, callback, stop);
    if (!outcome)
        return outcome.error();
    return outcome.value().empty() ? nullptr : outcome.value().front();
}

// Follows the same rule as transcribeFileToResult: the first result, or a successful null pointer
// for an empty list.
Result<std::shared_ptr<TranscriptionResult>, WhisperError> Sottovox::transcribeSampleArrayToResult(
    const std::vector<float>& samples, const std::optional<DecodingOptions>& options, const TokenCallback& callback,
    std::stop_token stop)
{
    Outcome outcome = transcribeSampleArray(samples, options, callback, {}, stop);
    if (!outcome)
        return outcome.error();
    return outcome.value().empty() ? nullptr : outcome.value().front();
}

Sottovox::Outcome Sottovox::transcribeSampleArray(const std::vector<float>& samples,
                                                  const std::optional<DecodingOptions>& options,
                                                  const TokenCallback& callback, const SegmentCallback& segmentCallback,
                                                  std::stop_token stop)
{
    // Chunking needs all three conditions: more samples than one window, options present, and the
    // vad strategy. If the window were 480000 samples, an array of exactly 480000 would still be a
    // single run and 480001 would be split.
    const bool chunked = std::int64_t(samples.size()) > windowSamples() && options &&
                         options->chunkingStrategy == ChunkingStrategy::vad;
    Outcome outcome = chunked ? transcribeInChunks(samples, *options, callback, stop)
                              : transcribeWithNewTask(samples, options, callback,
                                                      segmentCallback ? segmentCallback : segmentDiscoveryCallback, stop);
    // The outcome is tested first because an error carries no result list to trace.
    if (outcome && options && options->verbose) {
        Logging::info("Total Transcription Results: " + std::to_string(outcome.value().size()));
        for (std::size_t i = 0; i < outcome.value().size(); ++i) {
            Logging::debug("[Result " + std::to_string(i) + "]");
            outcome.value()[i]->traceSegments();
        }
    }
    return outcome;
}

// Splits the array at voice activity, runs the pieces as a batch, then moves the results back to
// their place in the whole array. A failed split ends the call before any transcription starts.
Sottovox::Outcome Sottovox::transcribeInChunks(const std::vector<float>& samples, const DecodingOptions& options,
                                               const TokenCallback& callback, std::stop_token stop)
{
    // A configured detector takes precedence; otherwise an energy detector is made for this call
    // alone.
    const std::shared_ptr<VoiceActivityDetector> detector =
        voiceActivityDetector ? voiceActivityDetector : std::make_shared<EnergyVAD>(16000, 1600, 0, 0.02f);
    VADAudioChunker chunker(16000, detector);
    auto chunks = chunker.splitAudio(samples, windowSamples(), options);
    if (!chunks)
        return chunks.error();
    Logging::debug("Found " + std::to_string(chunks.value().size()) + " VAD chunks");
    progress()->raiseTotalUnitCount(std::int64_t(chunks.value().size()));
    DecodingOptions chunkOptions = options;
    // splitAudio has already been given the caller's options with the clip times. Those times
    // refer to the whole array, whereas a chunk's samples begin at its own start, so passing them
    // on would clip at the wrong places.
    chunkOptions.clipTimestamps.clear();
    std::vector<std::vector<float>> arrays;
    std::vector<std::int64_t> offsets;
    // The chunks' samples move into the batch; only their offsets are read after it.
    for (AudioChunk& chunk : chunks.value()) {
        arrays.push_back(std::move(chunk.audioSamples));
        // Arrays and offsets grow together, so index i means the same chunk in both. The batch
        // call depends on that pairing.
        offsets.push_back(chunk.seekOffsetIndex);
    }
    // Every chunk gets its own entry with the same options, which keeps this list as long as the
    // arrays.
    const std::vector<std::optional<DecodingOptions>> optionsList(arrays.size(), chunkOptions);
    const std::vector<Outcome> outcomes = transcribeArrayBatch(arrays, optionsList, offsets, callback, stop);
    // Takes one outcome per chunk, errors included, and combines them into a single outcome with
    // the chunks' offsets applied.
    return AudioChunking::applySeekOffsets(outcomes, chunks.value());
}

// The task is built from the components as they are at this moment, so loading has to come first;
// transcribeWithNewTask checks the tokenizer before calling this.
std::shared_ptr<TranscribeTask> Sottovox::makeTranscribeTask(const TranscriptionTimings& timings) const
{
    return std::make_shared<TranscribeTask>(
        timings, TranscribeTask::Components{featureExtractor, audioEncoder, textDecoder, segmentSeeker, m_tokenizer});
}

Sottovox::Outcome Sottovox::transcribeWithNewTask(const std::vector<float>& samples,
                                                  const std::optional<DecodingOptions>& options,
                                                  const TokenCallback& callback, const SegmentCallback& segmentCallback,
                                                  std::stop_token stop)
{
    // Models are loaded on demand. The tokenizer is checked after this step, since it may not be
    // there until loading has run.
    if (modelState() != ModelState::loaded)
        if (auto failed = loadModelFiles(false))
            return *failed;
    if (!m_tokenizer)
        return WhisperError(WhisperError::Kind::tokenizerUnavailable, "Tokenizer is unavailable");
    // A stop requested before or during loading ends here, before a task is made or a progress
    // unit is added.
    if (stop.stop_requested()) {
        replaceProgress();
        return cancellationError();
    }
    // The run keeps its own pointer, so its later reports go to the same progress object even if
    // replaceProgress swaps the current one.
    const std::shared_ptr<Progress> runProgress = progress();
    const std::shared_ptr<TranscribeTask> task = makeTranscribeTask(currentTimings());
    // Shared ownership is needed because the progress closure below can outlive this call.
    auto done = std::make_shared<std::atomic_bool>(false);
    runProgress->raiseTotalUnitCount(1);
    // The child's weight of 1 matches the unit just added. With 30 of 120 units completed it
    // reports 0.25; before the task knows its total it reports 0, which also avoids a division by
    // zero. Once done is set it reports 1 whatever the counters say.
    runProgress->addChild(
        [task, done] {
            if (*done)
                return 1.0;
            const std::int64_t total = task->totalUnitCount;
            return total > 0 ? double(task->completedUnitCount) / double(total) : 0.0;
        },
        1);
    task->segmentDiscoveryCallback = segmentCallback;
    // Each token report also signals a progress change. Without a caller's callback the answer is
    // empty, which decodeWindow treats as a wish to continue.
    const TokenCallback reporting = [runProgress, callback](const TranscriptionProgress& report) -> std::optional<bool> {
        runProgress->reportChange();
        return callback ? callback(report) : std::nullopt;
    };
    auto result = task->transcribeSamples(samples, options, reporting, stop);
    *done = result.ok();
    // This comes after the flag is set, so listeners see a successful run at 1. A failed run stays
    // at the fraction it had reached.
    runProgress->reportChange();
    if (!result) {
        // Cancellation replaces the progress object, while other errors leave it in place.
        if (result.error() == cancellationError())
            replaceProgress();
        return result.error();
    }
    if (options && options->verbose)
        result.value()->reportTimings();
    // The progress may hold units from other runs too, so it is replaced only when the whole of it
    // is finished, not merely this run's share.
    if (runProgress->isFinished())
        replaceProgress();
    return ResultList{result.value()};
}

} // namespace sottovox
