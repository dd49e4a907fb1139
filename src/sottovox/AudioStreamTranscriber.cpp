/*
 * Runs live transcription as a polling loop on the thread that calls startLiveTranscription. Each
 * poll takes a snapshot of the captured audio, decides whether enough new sound has come in,
 * transcribes it, and splits the resulting segments into confirmed and unconfirmed ones. Meanwhile
 * capture and decoding callbacks update energies and text in the same State. All writes to that
 * state go through change, which holds a recursive mutex, so a method can lock once, compare, and
 * call change while still holding the lock. The end of the last confirmed segment links the polls:
 * it is where the next transcription begins.
 */
#include "AudioStreamTranscriber.h"

#include "AudioProcessor.h"
#include "Logging.h"
#include "TextUtilities.h"
#include "Utf8Text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace sottovox {

namespace {

constexpr const char* waitingText = "Waiting for speech...";

// A fallback count that is not a finite integer counts as none.
std::int64_t fallbackCount(double value)
{
    // Filters out what the cast below cannot represent. The limit is half the integer range, so
    // rounding in the conversion to double cannot push a value past it.
    if (!std::isfinite(value) || value < 0 || value > double(std::numeric_limits<std::int64_t>::max() / 2))
        return 0;
    return std::int64_t(value);
}

// Whether `run` sits inside `list` as one contiguous stretch of equal segments.
bool containsRun(const std::vector<TranscriptionSegment>& list, const std::vector<TranscriptionSegment>& run)
{
    // Needed for two empty lists: std::search would return begin, which then equals end and would
    // read as not found.
    if (run.empty())
        return true;
    return std::search(list.begin(), list.end(), run.begin(), run.end()) != list.end();
}

} // namespace

AudioStreamTranscriber::AudioStreamTranscriber(TranscribeTask::Components components,
                                               std::shared_ptr<AudioProcessing> audioProcessor,
                                               DecodingOptions decodingOptions,
                                               std::int64_t requiredSegmentsForConfirmation, float silenceThreshold,
                                               std::int64_t compressionCheckWindow, bool useVAD,
                                               StateChangeCallback stateChangeCallback)
    : m_stateChangeCallback(std::move(stateChangeCallback)),
      m_requiredSegmentsForConfirmation(requiredSegmentsForConfirmation),
      m_useVAD(useVAD),
      m_silenceThreshold(silenceThreshold),
      m_compressionCheckWindow(compressionCheckWindow),
      m_transcribeTask(TranscriptionTimings{}, std::move(components)),
      m_audioProcessor(std::move(audioProcessor)),
      m_decodingOptions(std::move(decodingOptions))
{
}

// Lowers the flag that the capture and decoding callbacks test before they use this object. They
// hold it weakly, so once it is gone their lock fails and they skip the object as well.
AudioStreamTranscriber::~AudioStreamTranscriber()
{
    *m_alive = false;
}

AudioStreamTranscriber::State AudioStreamTranscriber::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

float AudioStreamTranscriber::lastConfirmedSegmentEndSeconds() const
{
    std::lock_guard lock(m_mutex);
    return m_state.lastConfirmedSegmentEndSeconds;
}

// Applies one change and reports it while the lock is held, on the thread that made the change.
// The callback may call state() because the mutex is recursive, but it must not wait for another
// thread that needs the state. The old state is copied only when there is a callback to receive
// it.
template <typename Change>
void AudioStreamTranscriber::change(Change&& mutate)
{
    std::lock_guard lock(m_mutex);
    if (!m_stateChangeCallback) {
        mutate(m_state);
        return;
    }
    const State old = m_state;
    mutate(m_state);
    m_stateChangeCallback(old, m_state);
}

std::optional<WhisperError> AudioStreamTranscriber::startLiveTranscription()
{
    if (state().isRecording)
        return std::nullopt;
    // Permission is asked only of the concrete AudioProcessor; other implementations of the
    // interface go straight to capture.
    if (auto* processor = dynamic_cast<AudioProcessor*>(m_audioProcessor.get()); processor && !processor->requestRecordPermission()) {
        Logging::error("Microphone access was not granted.");
        return std::nullopt;
    }
    change([](State& s) { s.isRecording = true; });
    const std::weak_ptr<std::atomic_bool> alive = m_alive;
    auto failed = m_audioProcessor->startLiveCapture(std::nullopt, [this, alive](const std::vector<float>&) {
        if (const auto living = alive.lock(); living && *living)
            handleAudioBuffer();
    });
    if (failed)
        return failed;
    Logging::info("Realtime transcription has started");
    // Blocks the caller until the loop ends, so stopping has to come from another thread or from a
    // callback.
    runTranscriptionLoop();
    return std::nullopt;
}

void AudioStreamTranscriber::runTranscriptionLoop()
{
    while (state().isRecording) {
        if (auto failed = processNextBuffer()) {
            Logging::error("Error: " + failed->message());
            break;
        }
    }
}

void AudioStreamTranscriber::stopLiveTranscription()
{
    change([](State& s) { s.isRecording = false; });
    m_audioProcessor->stopCapture();
    Logging::info("Realtime transcription has ended");
}

void AudioStreamTranscriber::handleAudioBuffer()
{
    const std::vector<float> energy = m_audioProcessor->relativeEnergyLevels();
    change([&](State& s) { s.bufferEnergy = energy; });
}

void AudioStreamTranscriber::handleDecodingProgress(const TranscriptionProgress& progress)
{
    const std::int64_t fallbacks = fallbackCount(progress.timings.totalDecodingFallbacks);
    std::lock_guard lock(m_mutex);
    // Text normally grows, so a shorter one means decoding started over. With an unchanged
    // fallback count the old text is kept as unconfirmed; with a new count it was a retry, and the
    // old text is dropped. Lengths are compared in code points, not bytes.
    if (Utf8Text::codePoints(progress.text).size() < Utf8Text::codePoints(m_state.currentText).size()) {
        if (fallbacks == m_state.currentFallbacks)
            change([](State& s) { s.unconfirmedText.push_back(s.currentText); });
        else
            Logging::info("Fallback occured: " + std::to_string(fallbacks));
    }
    change([&](State& s) { s.currentText = progress.text; });
    change([&](State& s) { s.currentFallbacks = fallbacks; });
}

void AudioStreamTranscriber::waitForSpeech()
{
    {
        // Held across test and write, so decoding text cannot arrive between them and be
        // overwritten.
        std::lock_guard lock(m_mutex);
        if (m_state.currentText.empty())
            change([](State& s) { s.currentText = waitingText; });
    }
    // Waits after the lock is released, so callbacks and a stop request can get through.
    wait(std::chrono::milliseconds(100));
}

std::optional<WhisperError> AudioStreamTranscriber::processNextBuffer()
{
    const std::vector<float> samples = m_audioProcessor->audioSamples();
    // With 40000 samples now and 16000 at the last transcription, 24000 / 16000 gives 1.5 new
    // seconds. Exactly one second still waits.
    const float newSeconds = float(std::int64_t(samples.size()) - state().lastBufferSize) / 16000.0f;
    if (!(newSeconds > 1.0f)) {
        waitForSpeech();
        return std::nullopt;
    }
    // A silent poll leaves lastBufferSize alone, so the new stretch keeps growing and later polls
    // look back over all of it.
    if (m_useVAD &&
        !AudioProcessor::hasSpeechAboveThreshold(m_audioProcessor->relativeEnergyLevels(), newSeconds, m_silenceThreshold)) {
        Logging::debug("No voice detected, skipping transcribe");
        waitForSpeech();
        return std::nullopt;
    }
    // Records the size of the snapshot before the slow transcription, so audio that arrives
    // meanwhile counts as new in the next poll.
    change([&](State& s) { s.lastBufferSize = std::int64_t(samples.size()); });
    auto result = transcribeCapturedSamples(samples);
    if (!result)
        return result.error();
    change([](State& s) { s.currentText.clear(); });
    change([](State& s) { s.unconfirmedText.clear(); });

    const std::vector<TranscriptionSegment> segments = result.value()->segments();
    // The newest segments may still change as more audio follows, so this many are held back. With
    // 2, five segments give three confirmed and two remaining; two segments give none confirmed.
    const std::size_t keep = std::size_t(std::max<std::int64_t>(m_requiredSegmentsForConfirmation, 0));
    std::lock_guard lock(m_mutex);
    if (segments.size() > keep) {
        const std::vector<TranscriptionSegment> confirmed(segments.begin(), segments.end() - std::ptrdiff_t(keep));
        const std::vector<TranscriptionSegment> remaining(segments.end() - std::ptrdiff_t(keep), segments.end());
        // The confirmed end only moves forward; a result that reaches no further adds nothing to
        // the confirmed list. The list cannot be empty here, since there are more segments than
        // are held back.
        if (confirmed.back().end > m_state.lastConfirmedSegmentEndSeconds) {
            change([&](State& s) { s.lastConfirmedSegmentEndSeconds = confirmed.back().end; });
            if (!containsRun(m_state.confirmedSegments, confirmed))
                change([&](State& s) { s.confirmedSegments.insert(s.confirmedSegments.end(), confirmed.begin(), confirmed.end()); });
        }
        change([&](State& s) { s.unconfirmedSegments = remaining; });
    } else {
        change([&](State& s) { s.unconfirmedSegments = segments; });
    }
    return std::nullopt;
}

Result<std::shared_ptr<TranscriptionResult>, WhisperError> AudioStreamTranscriber::transcribeCapturedSamples(
    const std::vector<float>& samples)
{
    DecodingOptions options = m_decodingOptions;
    // Starts after the confirmed part, so settled speech is not transcribed again.
    options.clipTimestamps = {lastConfirmedSegmentEndSeconds()};
    const std::weak_ptr<std::atomic_bool> alive = m_alive;
    const std::int64_t window = m_compressionCheckWindow;
    // Options and window are copied into the lambda and checkEarlyStop is static, so the stop
    // decision does not depend on this object being alive.
    return m_transcribeTask.transcribeSamples(samples, options, [this, alive, options, window](const TranscriptionProgress& progress) {
        if (const auto living = alive.lock(); living && *living)
            handleDecodingProgress(progress);
        return checkEarlyStop(progress, options, window);
    });
}

std::optional<bool> AudioStreamTranscriber::checkEarlyStop(const TranscriptionProgress& progress,
                                                           const DecodingOptions& options,
                                                           std::int64_t compressionCheckWindow)
{
    // A negative window turns the check off. With a window of 60, it first applies at 61 tokens
    // and looks at the last 60.
    if (compressionCheckWindow >= 0 && std::int64_t(progress.tokens.size()) > compressionCheckWindow) {
        const std::vector<std::int64_t> recent(progress.tokens.end() - std::ptrdiff_t(compressionCheckWindow),
                                               progress.tokens.end());
        const float ratio = TextUtilities::tokenCompressionRatio(recent);
        if (ratio > options.compressionRatioThreshold.value_or(0.0f))
            return false;
    }
    if (progress.avgLogprob && options.logProbThreshold && *progress.avgLogprob < *options.logProbThreshold)
        return false;
    // No value means there is no reason to stop; true is never returned.
    return std::nullopt;
}

} // namespace sottovox
