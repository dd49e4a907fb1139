/*
 * Turns audio samples into a transcription, window by window. transcribeSamples prepares the
 * decoder inputs once and walks a seek position through each clip; for each window
 * transcribeWindow computes the mel, encodes it, decodes it with decodeWithFallback, and splits
 * the tokens into segments that also decide where the next window starts. The Run struct carries
 * the state that lasts across windows, and its inputs are rewound to the prefilled prompt after
 * each try that falls back and after each window. assembleResult finally joins the collected
 * tokens into the text.
 */
#include "TranscribeTask.h"

#include "Constants.h"
#include "FreedHeap.h"
#include "GreedyTokenSampler.h"
#include "Logging.h"
#include "Utf8Text.h"

#include <algorithm>
#include <chrono>

namespace sottovox {

namespace {

constexpr std::int64_t sampleRate = 16000;
constexpr std::int64_t defaultTokenContext = 224;

// Seconds since the clock's epoch, so values can be compared with a pipelineStart set before this
// task began.
double now()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Sums the counters over tries, but keeps the earliest first-token time.
void addDecoderTimings(TranscriptionTimings& into, const TranscriptionTimings& from)
{
    into.firstTokenTime = std::min(into.firstTokenTime, from.firstTokenTime);
    into.decodingPredictions += from.decodingPredictions;
    into.totalDecodingLoops += from.totalDecodingLoops;
    into.decodingNonPrediction += from.decodingNonPrediction;
    into.decodingFiltering += from.decodingFiltering;
    into.decodingSampling += from.decodingSampling;
    into.decodingKvCaching += from.decodingKvCaching;
    into.totalKVUpdateRuns += from.totalKVUpdateRuns;
}

// Times the random model may put past the window (or the audio) are brought back inside it.
void clampToWindow(std::vector<TranscriptionSegment>& segments, float begin, float end)
{
    const auto clamp = [&](float& t) { t = std::clamp(t, begin, end); };
    for (TranscriptionSegment& segment : segments) {
        clamp(segment.start);
        clamp(segment.end);
        if (segment.words)
            for (WordTiming& word : *segment.words) {
                clamp(word.start);
                clamp(word.end);
            }
    }
}

} // namespace

// State of one transcribeSamples call. The audio is held by reference, so it must outlive the run.
struct TranscribeTask::Run {
    const std::vector<float>& audio;
    DecodingOptions options;
    bool callerGaveOptions = false;
    TokenCallback callback;
    std::stop_token stop;
    DecodingInputs inputs;
    std::int64_t prefilledCacheSize = 0;
    std::vector<TranscriptionSegment> allSegments;
    std::vector<std::int64_t> allTokens;
    std::string detectedLanguage;
    std::int64_t fallbackCounter = 0;
    std::int64_t windowLength = Constants::defaultWindowSamples;
    // One window's samples, refilled for every window: the mel model copies it in and keeps nothing.
    mlrt::MultiArray window;

    // The sample length counts only if the caller passed options; a defaulted DecodingOptions gets
    // the constant instead.
    std::int64_t tokenContext() const { return callerGaveOptions ? options.sampleLength : defaultTokenContext; }
};

TranscribeTask::TranscribeTask(TranscriptionTimings initialTimings, Components components)
    : timings(initialTimings), m_components(std::move(components))
{
}

// By default changes nothing. transcribeWindow calls it once the window is filled and padded,
// before the mel is computed, so changes to the samples reach the model.
void TranscribeTask::prepareWindow(const mlrt::MultiArray&, std::int64_t, std::int64_t) {}

std::vector<TranscriptionSegment> TranscribeTask::finalizeWindowSegments(std::int64_t, std::int64_t,
                                                                         std::vector<TranscriptionSegment> segments)
{
    return segments;
}

Result<std::shared_ptr<TranscriptionResult>, WhisperError> TranscribeTask::transcribeSamples(const std::vector<float>& audio,
                                                                                           std::optional<DecodingOptions> options,
                                                                                           const TokenCallback& callback,
                                                                                           std::stop_token stop)
{
    const double runStart = now();
    // Keeps the earlier of the two, so time spent before this call counts towards the full
    // pipeline.
    timings.pipelineStart = std::min(timings.pipelineStart, runStart);
    DecodingOptions working = options.value_or(DecodingOptions{});
    working.verbose = Logging::shared().logLevel() != Logging::LogLevel::none;
    const float firstClip = options && !options->clipTimestamps.empty() ? options->clipTimestamps.front() : 0.0f;
    // For 32000 samples and a first clip timestamp of 0.5 this gives 1.5 seconds.
    timings.inputAudioSeconds = double(audio.size()) / double(sampleRate) - double(firstClip);

    TextDecoder& decoder = *m_components.textDecoder;
    auto inputs = decoder.makeDecoderInputs({m_components.tokenizer->specialTokens().startOfTranscriptToken});
    if (!inputs)
        return inputs.error();
    timings.decodingInit = now() - runStart;
    Run run{audio, working, options.has_value(), callback, stop, std::move(inputs.value())};
    const double prefillStart = now();
    if (working.usePrefillPrompt)
        if (auto failed = decoder.fillPromptInputs(run.inputs, working, stop))
            return *failed;
    // Remembered so that every later rewind returns to the state just after the prompt was
    // prepared.
    run.prefilledCacheSize = run.inputs.position();
    timings.prefill = now() - prefillStart;

    const std::vector<SeekRange> clips = working.makeClampedSeekRanges(std::int64_t(audio.size()));
    // Progress is counted in samples over the selected clips, not over the whole audio.
    std::int64_t total = 0;
    for (const auto& [start, end] : clips)
        total += end - start;
    totalUnitCount = total;
    completedUnitCount = 0;
    const double loopStart = now();
    const std::int64_t windowClipSamples = std::int64_t(working.windowClipTime * float(sampleRate));
    run.windowLength = m_components.featureExtractor->inputSampleCount().value_or(Constants::defaultWindowSamples);
    auto window = mlrt::MultiArray::make({run.windowLength}, mlrt::ElementType::float32);
    if (!window)
        return WhisperError(WhisperError::Kind::transcriptionFailed, "Audio samples are nil");
    run.window = window.value();
    for (const auto& [clipStart, clipEnd] : clips) {
        const std::int64_t base = completedUnitCount;
        // No window starts within the last windowClipSamples of a clip, so a short tail is not
        // decoded alone. With one second, 16000 samples, a clip ending at 500000 allows starts
        // below 484000; after a window of 480000 the next one holds the remaining 20000.
        for (std::int64_t seek = clipStart; seek < clipEnd - windowClipSamples;) {
            const std::int64_t segmentSize = std::min({std::int64_t(audio.size()) - seek, run.windowLength, clipEnd - seek});
            std::int64_t newSeek = seek;
            if (auto failed = transcribeWindow(run, seek, segmentSize, newSeek))
                return *failed;
            // A window may move the seek past the clip's end; the cap keeps progress from running
            // into the next clip's share.
            completedUnitCount = base + std::min(newSeek, clipEnd) - clipStart;
            seek = newSeek;
        }
    }
    // The loop can stop short of a clip's end, so the count is completed here.
    completedUnitCount = totalUnitCount.load();
    timings.decodingLoop = now() - loopStart;
    // The total must be set before assembleResult, which copies the timings into the result.
    timings.fullPipeline = now() - timings.pipelineStart;
    return assembleResult(run);
}

// Processes one window and reports through newSeek where the next starts. Cancellation is checked
// between the stages, and segments join the run only after the window has been decoded and split.
std::optional<WhisperError> TranscribeTask::transcribeWindow(Run& run, std::int64_t seek, std::int64_t segmentSize,
                                                             std::int64_t& newSeek)
{
    const auto elapsed = [](double since) { return now() - since; };
    double start = now();
    auto* window = static_cast<float*>(run.window.data());
    const std::int64_t filled = std::min(segmentSize, run.windowLength);
    std::copy_n(run.audio.begin() + std::ptrdiff_t(seek), filled, window);
    // The buffer still holds the previous window's samples, so a short segment needs its tail
    // zeroed.
    std::fill(window + filled, window + run.windowLength, 0.0f);
    prepareWindow(run.window, seek, segmentSize);
    timings.audioProcessing += elapsed(start);
    timings.totalAudioProcessingRuns += 1;
    if (run.stop.stop_requested())
        return cancellationError();

    start = now();
    auto mel = m_components.featureExtractor->computeLogMel(run.window, run.stop);
    if (!mel)
        return mel.error();
    timings.logmels += elapsed(start);
    timings.totalLogmelRuns += 1;
    if (run.stop.stop_requested())
        return cancellationError();

    start = now();
    auto encoded = m_components.audioEncoder->encodeMelInput(mel.value(), run.stop);
    if (!encoded)
        return encoded.error();
    timings.encoding += elapsed(start);
    timings.totalEncodingRuns += 1;
    if (run.stop.stop_requested())
        return cancellationError();

    auto result = decodeWithFallback(run, encoded.value());
    if (!result)
        return result.error();

    const double windowingStart = now();
    const SpecialTokens& special = m_components.tokenizer->specialTokens();
    auto [splitSeek, segments] = m_components.segmentSeeker->splitIntoSegments(
        result.value(), run.options, std::int64_t(run.allSegments.size()), seek, segmentSize, sampleRate, special.timeTokenBegin,
        *m_components.tokenizer);
    // The splitter may not move the seek backwards.
    newSeek = std::max(seek, splitSeek);
    // Alignment weights are present only if the decoder returned a cache holding them; without
    // them word timing is skipped and the segments stay as split.
    const auto& alignment = result.value().cache ? result.value().cache->alignmentWeights : std::nullopt;
    if (run.options.wordTimestamps && alignment && segments) {
        start = now();
        auto timed = m_components.segmentSeeker->attachWordTimings(*segments, *alignment, *m_components.tokenizer, seek,
                                                                   Constants::prependPunctuations, Constants::appendPunctuations,
                                                                   float(double(seek) / double(sampleRate)));
        if (!timed)
            return timed.error();
        // Timing can leave a segment with no duration; such segments are dropped with their
        // tokens.
        segments->clear();
        std::copy_if(timed.value().begin(), timed.value().end(), std::back_inserter(*segments),
                     [](const TranscriptionSegment& s) { return s.start < s.end; });
        // The next window starts no earlier than the end of the last timed segment: an end of 12.5
        // s moves the seek to sample 200000.
        if (!segments->empty())
            newSeek = std::max(newSeek, std::int64_t(segments->back().end * float(sampleRate)));
        timings.decodingWordTimestamps += elapsed(start);
        timings.totalTimestampAlignmentRuns += 1;
    }
    // The cap must precede the check for a stuck seek: a cap of 0 would leave the seek in place,
    // and that check then moves on by the whole segment.
    if (run.options.maxWindowSeek)
        newSeek = std::min(newSeek, seek + *run.options.maxWindowSeek);
    // A seek that does not move would decode the same window for ever.
    if (newSeek <= seek)
        newSeek = seek + segmentSize;
    if (segments) {
        // Must run before finalizeWindowSegments and the callback, so both see times within the
        // window.
        clampToWindow(*segments, float(seek) / float(sampleRate), float(seek + segmentSize) / float(sampleRate));
        *segments = finalizeWindowSegments(seek, segmentSize, std::move(*segments));
        if (segmentDiscoveryCallback)
            segmentDiscoveryCallback(*segments);
        for (const TranscriptionSegment& segment : *segments) {
            run.allTokens.insert(run.allTokens.end(), segment.tokens.begin(), segment.tokens.end());
            run.allSegments.push_back(segment);
        }
        timings.decodingWindowing += elapsed(windowingStart);
        timings.totalDecodingWindows += 1;
    }
    // Clears this window's decoding state; the next window reuses the same inputs and starts again
    // from the prompt.
    run.inputs.rewindToPrefill(run.prefilledCacheSize, run.tokenContext());
    // A window's freed temporaries lie between blocks the result keeps; resident memory stays flat
    // over an hour only if their pages go back.
    releaseFreedHeap();
    Logging::reportMemoryUsage("After window " + std::to_string(std::int64_t(timings.totalEncodingRuns)));
    return std::nullopt;
}

// Decodes a window up to temperatureFallbackCount + 1 times, raising the temperature each time
// until a result no longer asks for fallback. The last try's result is returned even if it still
// asks for one. A decoding error ends the loop at once.
Result<DecodingResult, WhisperError> TranscribeTask::decodeWithFallback(Run& run, const mlrt::MultiArray& encoderOutput)
{
    TextDecoder& decoder = *m_components.textDecoder;
    // A negative fallback count still gives one try.
    const std::int64_t tries = std::max<std::int64_t>(run.options.temperatureFallbackCount, 0) + 1;
    // Copies the progress so that the window id can be set without changing the decoder's own
    // object. It captures run by reference, so it must not be kept beyond this call. Without a
    // caller's callback the relay stays empty.
    const TokenCallback relay = run.callback ? TokenCallback([this, &run](const TranscriptionProgress& progress) {
        TranscriptionProgress copy = progress;
        copy.windowId = std::int64_t(timings.totalDecodingWindows - timings.totalDecodingFallbacks);
        return run.callback(copy);
    })
                                             : TokenCallback();
    std::optional<DecodingResult> last;
    for (std::int64_t i = 0; i < tries; ++i) {
        // With a base of 0 and an increment of 0.2, the tries run at 0, 0.2 and 0.4.
        const float temperature = run.options.temperature + float(i) * run.options.temperatureIncrementOnFallback;
        Logging::info("Decoding Temperature: " + std::to_string(temperature));
        const double tryStart = now();
        GreedyTokenSampler sampler(temperature, m_components.tokenizer->specialTokens().endToken, run.options, randomSource);
        // The detected language goes into this copy only. run.options keeps its language unset, so
        // each try and each window detects afresh.
        DecodingOptions tryOptions = run.options;
        if (decoder.isModelMultilingual && !run.options.language && run.options.detectLanguage) {
            auto detected = decoder.identifyLanguage(encoderOutput, run.inputs, sampler, run.stop);
            // A failed detection does not stop the run: the try goes on without a detected
            // language.
            run.detectedLanguage = detected ? detected.value().language : std::string();
            if (detected && !run.detectedLanguage.empty())
                tryOptions.language = run.detectedLanguage;
            // The prompt made before the loop had no detected language, so it is rebuilt here,
            // before decoding reads it.
            if (run.options.usePrefillPrompt)
                if (auto failed = decoder.fillPromptInputs(run.inputs, tryOptions, run.stop))
                    return *failed;
            if (detected && detected.value().timings) {
                timings.decodingPredictions += detected.value().timings->decodingPredictions;
                timings.decodingSampling += detected.value().timings->decodingSampling;
            }
        }
        auto result = decoder.decodeWindow(encoderOutput, run.inputs, sampler, tryOptions, relay, run.stop);
        if (!result)
            return result.error();
        // Without a detection, the language of the first decoded result that names one is kept for
        // the whole run.
        if (run.detectedLanguage.empty())
            run.detectedLanguage = result.value().language;
        if (result.value().timings)
            addDecoderTimings(timings, *result.value().timings);
        last = result.value();
        if (!(last->fallback && last->fallback->needsFallback))
            break;
        run.fallbackCounter = i;
        timings.decodingFallback += now() - tryStart;
        timings.totalDecodingFallbacks = double(i);
        // The rejected try has advanced the cache, so the next one must start from the prompt
        // again.
        run.inputs.rewindToPrefill(run.prefilledCacheSize, run.tokenContext());
        Logging::info("Fallback #" + std::to_string(i + 1) + " (" + last->fallback->fallbackReason + ")");
    }
    if (!last)
        return WhisperError(WhisperError::Kind::decodingFailed, "Decoding failed");
    return *last;
}

// Filters out special and time tokens, whose ids start at specialTokenBegin, and decodes the rest
// in one call, so text is joined across segment borders. Blank ends are trimmed, and a run that
// found no language reports "en".
std::shared_ptr<TranscriptionResult> TranscribeTask::assembleResult(const Run& run) const
{
    std::vector<std::int64_t> textTokens;
    const std::int64_t specialBegin = m_components.tokenizer->specialTokens().specialTokenBegin;
    std::copy_if(run.allTokens.begin(), run.allTokens.end(), std::back_inserter(textTokens),
                 [&](std::int64_t t) { return t < specialBegin; });
    const std::string text = Utf8Text::trimmedBlanks(m_components.tokenizer->textFromTokens(textTokens));
    return std::make_shared<TranscriptionResult>(text, run.allSegments,
                                                 run.detectedLanguage.empty() ? "en" : run.detectedLanguage, timings);
}

} // namespace sottovox
