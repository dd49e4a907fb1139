// Several files or sample arrays: batches of at most the options' worker count, run concurrently.
#include "Sottovox.h"

#include "AudioProcessor.h"
#include "Extensions.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <sstream>
#include <thread>

namespace sottovox {

// Outcomes come back in the order of the arrays, whichever thread finishes first. Bad arguments
// give a single error rather than one per array, so the size of the result matches the input only
// after these checks pass. Progress and segment callbacks run on the worker threads, several at
// once when a batch holds more than one array, so they must cope with concurrent calls.
std::vector<Sottovox::Outcome> Sottovox::transcribeArrayBatch(
    const std::vector<std::vector<float>>& arrays, const std::vector<std::optional<DecodingOptions>>& optionsList,
    const std::optional<std::vector<std::int64_t>>& seekOffsets, const TokenCallback& callback, std::stop_token stop)
{
    if (arrays.size() != optionsList.size())
        return {WhisperError(WhisperError::Kind::transcriptionFailed,
                             "The number of audio arrays and decoding options must be balanced.")};
    if (seekOffsets && seekOffsets->size() != arrays.size())
        return {WhisperError(WhisperError::Kind::transcriptionFailed,
                             "The number of audio arrays and seek offset indexes must be balanced.")};
    // The largest worker count among the options sets the batch size for all arrays, and missing
    // options count as 0. Counts of 2, 4 and none give 4; counts of -1 and none give 0.
    std::optional<std::int64_t> workers;
    for (const auto& options : optionsList)
        workers = std::max(workers.value_or(std::numeric_limits<std::int64_t>::min()),
                           options ? options->concurrentWorkerCount : 0);
    // Reached only when every array has options and all their counts are negative. Nothing runs
    // and the result is empty, which transcribeFilesCollectingErrors has to allow for.
    if (workers.value_or(0) < 0)
        return {};
    // A count of 0 means no limit: all arrays go into one batch. With 10 arrays and a count of 4,
    // the batches cover indexes 0 to 3, 4 to 7, and 8 to 9.
    const std::size_t batchSize = workers.value_or(0) == 0 ? std::max<std::size_t>(arrays.size(), 1) : std::size_t(*workers);

    // Sized before any thread starts, so the vector never reallocates while threads hold a
    // reference to it. Each thread writes only its own slot, which is why no lock is needed.
    std::vector<std::optional<Outcome>> outcomes(arrays.size());
    for (std::size_t begin = 0; begin < arrays.size(); begin += batchSize) {
        // Declared inside the loop so that its destructor joins the whole batch before the next
        // one starts. The join also keeps the variables captured by reference alive long enough.
        // The jthreads' own stop requests have no effect here, since the lambda watches the
        // caller's token instead.
        std::vector<std::jthread> children;
        for (std::size_t k = begin; k < std::min(arrays.size(), begin + batchSize); ++k) {
            const TokenCallback forwardProgressWithWindowOffset =
                callback ? TokenCallback([callback, k](const TranscriptionProgress& progress) {
                    TranscriptionProgress copy = progress;
                    // The window id is replaced by the index of the array, which lets one callback
                    // tell the concurrent arrays apart.
                    copy.windowId = std::int64_t(k);
                    return callback(copy);
                })
                         : TokenCallback();
            SegmentCallback segments = segmentDiscoveryCallback;
            // Shifts the seek of each segment from its place in the array to its place in the
            // longer audio: a seek of 100 with an offset of 16000 is reported as 16100. The shift
            // is made on a copy, as the found segments are const.
            if (seekOffsets)
                segments = [this, offset = (*seekOffsets)[k]](const std::vector<TranscriptionSegment>& found) {
                    std::vector<TranscriptionSegment> moved = found;
                    for (TranscriptionSegment& segment : moved)
                        segment.seek += offset;
                    if (segmentDiscoveryCallback)
                        segmentDiscoveryCallback(moved);
                };
            children.emplace_back([this, &arrays, &optionsList, &outcomes, k, forwardProgressWithWindowOffset,
                                   segments, stop] {
                outcomes[k] = transcribeSampleArray(arrays[k], optionsList[k], forwardProgressWithWindowOffset,
                                                    segments, stop);
            });
        }
    }
    std::vector<Outcome> output;
    // Every index belongs to exactly one batch and all batches have been joined, so no slot is
    // empty here.
    for (auto& outcome : outcomes)
        output.push_back(std::move(*outcome));
    return output;
}

std::vector<Sottovox::Outcome> Sottovox::transcribeSampleArraysCollectingErrors(
    const std::vector<std::vector<float>>& arrays, const std::optional<DecodingOptions>& options,
    const TokenCallback& callback, std::stop_token stop)
{
    // Repeating the same options once per array makes the two sizes equal, so the balance check
    // cannot fail on this path.
    return transcribeArrayBatch(arrays, std::vector<std::optional<DecodingOptions>>(arrays.size(), options), std::nullopt,
                                callback, stop);
}

std::vector<std::optional<Sottovox::ResultList>> Sottovox::transcribeSampleArrays(
    const std::vector<std::vector<float>>& arrays, const std::optional<DecodingOptions>& options,
    const TokenCallback& callback, std::stop_token stop)
{
    return unwrapResults(transcribeSampleArraysCollectingErrors(arrays, options, callback, stop));
}

std::vector<Sottovox::Outcome> Sottovox::transcribeFilesCollectingErrors(const std::vector<std::string>& paths,
                                                                         const std::optional<DecodingOptions>& options,
                                                                         const TokenCallback& callback,
                                                                         std::stop_token stop)
{
    reportTranscriptionState(TranscriptionState::convertingAudio);
    const auto start = std::chrono::steady_clock::now();
    std::vector<SamplesResult> loaded = AudioProcessor::readAudioFilesConcurrently(paths, audioInputConfig.channelMode);
    // Moved, not copied: an hour of samples is 230 MB.
    std::vector<std::vector<float>> arrays;
    // Only the vector inside a result is moved out. The result itself still tests as a success,
    // which the merging loop below relies on.
    for (SamplesResult& samples : loaded)
        if (samples)
            arrays.push_back(std::move(samples.value()));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m_currentTimings.modifyValue([&](TranscriptionTimings& timings) { timings.audioLoading = elapsed; });
    std::ostringstream seconds;
    seconds << elapsed;
    Logging::debug("Total Audio Loading and Converting Time: " + seconds.str());
    reportTranscriptionState(TranscriptionState::transcribing);
    std::vector<Outcome> transcribed = transcribeSampleArraysCollectingErrors(arrays, options, callback, stop);

    // A loaded file with no outcome (a negative worker count runs nothing) fails rather than vanishing.
    std::vector<Outcome> output;
    // Counts the outcomes used so far, since files that failed to load have none. For files A, B
    // and C where B cannot be read, the arrays are A and C; the output is outcome 0, B's load
    // error, then outcome 1.
    std::size_t next = 0;
    for (const SamplesResult& samples : loaded) {
        if (!samples)
            output.push_back(samples.error());
        else if (next < transcribed.size())
            output.push_back(std::move(transcribed[next++]));
        else
            output.push_back(WhisperError(WhisperError::Kind::transcriptionFailed, "No transcription was run"));
    }
    reportTranscriptionState(TranscriptionState::finished);
    return output;
}

std::vector<std::optional<Sottovox::ResultList>> Sottovox::transcribeFiles(const std::vector<std::string>& paths,
                                                                           const std::optional<DecodingOptions>& options,
                                                                           const TokenCallback& callback,
                                                                           std::stop_token stop)
{
    return unwrapResults(transcribeFilesCollectingErrors(paths, options, callback, stop));
}

} // namespace sottovox
