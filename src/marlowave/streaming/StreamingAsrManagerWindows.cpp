/*
 * Turns queued audio buffers into sample windows, and windows into transcript text, on the
 * recognition thread. Positions are absolute stream indices at 16 kHz: m_bufferStartIndex belongs
 * to the first sample still held, m_nextWindowCenterStart to the next centre to decode. A window
 * is cut under m_state and decoded with only m_work held; then the centre advances and the buffer
 * is trimmed. Methods ending in Locked expect the caller to hold m_state.
 */
#include "StreamingAsrManager.h"

#include "StreamingAsrError.h"

#include "marlowave/NumberText.h"

#include <algorithm>
#include <cstdio>

namespace marlowave {
namespace {

std::string formatted(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Window frames to stream frames; the offset truncates, so a window starting mid-frame keeps its frames.
void offsetFrames(std::vector<std::int64_t>& frames, std::int64_t windowStart)
{
    const std::int64_t offset = windowStart / AsrManager::samplesPerFrame;
    if (offset == 0)
        return;
    for (std::int64_t& frame : frames)
        frame += offset;
}

}

void StreamingAsrManager::runRecognition()
{
    m_logger.info("Recognition task started, waiting for audio...");
    while (!m_cancelled) {
        auto buffer = m_input.next();
        if (!buffer || m_cancelled)
            break;
        auto samples = m_audioConverter.resampleBuffer(*buffer);
        if (!samples) {
            const Error error = StreamingAsrError::audioBufferProcessingFailed(samples.error());
            m_logger.error("Audio buffer processing error: " + error.description());
            // Recovery needs m_work. The failed buffer adds no samples, so stream positions count
            // converted audio only.
            std::lock_guard work(m_work);
            attemptErrorRecovery(error);
            continue;
        }
        appendSamples(std::move(samples.value()));
    }
    // Decodes what is left once the input stops, since the last samples never gain the right
    // context that appendSamples waits for.
    flushRemaining();
    m_logger.info("Recognition task completed");
}

std::int64_t StreamingAsrManager::streamEndLocked() const
{
    return m_bufferStartIndex + std::int64_t(m_sampleBuffer.size());
}

bool StreamingAsrManager::sliceLocked(std::int64_t windowStart, std::int64_t windowEnd, std::vector<float>& window) const
{
    // A start before the held samples is clipped to the first of them, but an end past them fails:
    // with samples held from 1000, the window [800, 1600) copies offsets 0 to 600.
    const std::int64_t from = std::max<std::int64_t>(0, windowStart - m_bufferStartIndex);
    const std::int64_t to = windowEnd - m_bufferStartIndex;
    if (from >= to || to > std::int64_t(m_sampleBuffer.size()))
        return false;
    window.assign(m_sampleBuffer.begin() + std::ptrdiff_t(from), m_sampleBuffer.begin() + std::ptrdiff_t(to));
    return true;
}

void StreamingAsrManager::trimLocked()
{
    // Keeps the left context of the next centre: with a centre at 320, a left context of 160 and a
    // buffer from 100, 60 samples go.
    const std::int64_t drop = std::max<std::int64_t>(0, m_nextWindowCenterStart - m_config.leftContextSamples()) - m_bufferStartIndex;
    if (drop <= 0 || drop > std::int64_t(m_sampleBuffer.size()))
        return;
    m_sampleBuffer.erase(m_sampleBuffer.begin(), m_sampleBuffer.begin() + std::ptrdiff_t(drop));
    m_bufferStartIndex += drop;
}

// Adds the samples, then decodes every window they complete, which can be none or several. With a
// chunk of 100, right context 20 and left context 40, the first window [0, 120) waits for 120
// samples and the second, [60, 220), for 220.
void StreamingAsrManager::appendSamples(std::vector<float> samples)
{
    {
        std::lock_guard lock(m_state);
        m_sampleBuffer.insert(m_sampleBuffer.end(), samples.begin(), samples.end());
    }
    const std::int64_t chunk = m_config.chunkSamples();
    const std::int64_t ahead = chunk + m_config.rightContextSamples();
    decodeWindows([&](std::vector<float>& window, std::int64_t& windowStart) -> std::optional<std::int64_t> {
        if (streamEndLocked() < m_nextWindowCenterStart + ahead)
            return std::nullopt;
        windowStart = std::max<std::int64_t>(0, m_nextWindowCenterStart - m_config.leftContextSamples());
        if (!sliceLocked(windowStart, m_nextWindowCenterStart + ahead, window))
            return std::nullopt;
        return chunk;
    });
}

void StreamingAsrManager::flushRemaining()
{
    // The rest of the stream in windows of at most one chunk and no right context.
    decodeWindows([&](std::vector<float>& window, std::int64_t& windowStart) -> std::optional<std::int64_t> {
        const std::int64_t end = streamEndLocked();
        if (m_nextWindowCenterStart >= end)
            return std::nullopt;
        const std::int64_t length = std::min(end - m_nextWindowCenterStart, m_config.chunkSamples());
        windowStart = std::max<std::int64_t>(0, m_nextWindowCenterStart - m_config.leftContextSamples());
        if (!sliceLocked(windowStart, m_nextWindowCenterStart + length, window))
            return std::nullopt;
        return length;
    });
}

// Repeats until the cutter gives nothing. m_work is taken anew for each window, so another thread
// waiting for it can get in between windows, and it covers both the cut and the advance, so no
// other holder changes the positions halfway.
void StreamingAsrManager::decodeWindows(const WindowCutter& cut)
{
    while (true) {
        std::lock_guard work(m_work);
        std::vector<float> window;
        std::int64_t windowStart = 0;
        std::optional<std::int64_t> advance;
        {
            std::lock_guard lock(m_state);
            advance = cut(window, windowStart);
        }
        if (!advance)
            return;
        processWindow(window, windowStart);
        std::lock_guard lock(m_state);
        // Advances even when decoding failed, so a bad window is skipped and not tried for ever.
        m_nextWindowCenterStart += *advance;
        trimLocked();
    }
}

void StreamingAsrManager::processWindow(const std::vector<float>& window, std::int64_t windowStart)
{
    std::shared_ptr<AsrManager> manager;
    std::vector<std::int64_t> previous;
    AudioSource source;
    {
        std::lock_guard lock(m_state);
        manager = m_asrManager;
        previous = m_accumulatedTokens;
        source = m_audioSource;
    }
    if (!manager)
        return;
    const auto start = AsrManager::Clock::now();
    auto decoded = manager->transcribeStreamingWindow(window, source, previous);
    if (!decoded) {
        const Error error = StreamingAsrError::modelProcessingFailed(decoded.error());
        m_logger.error("Model processing error: " + error.description());
        // Runs with m_work held, so the callback must not call anything that takes m_work on this
        // thread.
        if (windowFailed)
            windowFailed(error);
        attemptErrorRecovery(error);
        return;
    }
    // Done before makeResult, so that the token timings come out in stream time, not window time.
    offsetFrames(decoded->frames, windowStart);
    const ASRResult result = manager->makeResult(decoded->tokens, decoded->frames, decoded->confidences, {},
                                                 std::int64_t(window.size()), start);

    StreamingTranscriptionUpdate update{result.text, false, result.confidence, {}, decoded->tokens,
                                        result.tokenTimings.value_or(std::vector<TokenTiming>{})};
    {
        std::lock_guard lock(m_state);
        m_accumulatedTokens.insert(m_accumulatedTokens.end(), decoded->tokens.begin(), decoded->tokens.end());
        ++m_processedChunks;
        m_logger.debug("Chunk " + std::to_string(m_processedChunks) + ": '" + result.text + "', time: "
                       + formatted("%.3f", result.processingTime) + "s)");
        // Counts all audio received so far, not this window's length: a stream end at index 320000
        // is 20 s.
        const double contextSeconds = double(streamEndLocked()) / 16000.0;
        updateTranscriptsLocked(result, contextSeconds);
        // Must stay the same test as in updateTranscriptsLocked. A true flag means this window
        // confirmed the text before it; its own text is still volatile.
        update.isConfirmed = m_config.confirmationThreshold <= double(result.confidence)
            && m_config.minContextForConfirmation <= contextSeconds;
    }
    update.timestamp = std::chrono::system_clock::now();
    // Sent after the texts are updated and m_state is released, so the texts include this window
    // before a consumer hears of it.
    publish(std::move(update));
}

// A confident window with enough audio behind it promotes the earlier volatile text, not its own.
// With A, B and C all confident, the confirmed text is empty after A, "A" after B and "A B" after
// C, with C volatile. Any other window only replaces the volatile text.
void StreamingAsrManager::updateTranscriptsLocked(const ASRResult& result, double contextSeconds)
{
    const std::string confidence = shortestFloatDecimal(result.confidence);
    const bool enoughContext = contextSeconds >= m_config.minContextForConfirmation;
    if (double(result.confidence) >= m_config.confirmationThreshold && enoughContext) {
        if (!m_volatileTranscript.empty())
            m_confirmedTranscript = m_confirmedTranscript.empty() ? m_volatileTranscript
                                                                  : m_confirmedTranscript + " " + m_volatileTranscript;
        m_volatileTranscript = result.text;
        m_logger.debug("CONFIRMED (" + confidence + ", " + formatted("%.1f", contextSeconds)
                       + "s context): promoted to confirmed; new volatile '" + result.text + "'");
        return;
    }
    m_volatileTranscript = result.text;
    const std::string reason = enoughContext ? "low confidence" : "insufficient context (" + formatted("%.1f", contextSeconds) + "s)";
    m_logger.debug("VOLATILE (" + confidence + "): " + reason + " - updated volatile '" + result.text + "'");
}

// The caller holds m_work. Only model failures and kinds not named here touch the decoder; the
// others are just logged.
void StreamingAsrManager::attemptErrorRecovery(const Error& error)
{
    m_logger.warning("Attempting error recovery for: " + error.description());
    switch (error.kind) {
    case Error::Kind::streamAudioBufferProcessingFailed: m_logger.info("Recovering from audio buffer error"); return;
    case Error::Kind::streamAudioConversionFailed: m_logger.info("Recovering from audio conversion error"); return;
    case Error::Kind::streamModelProcessingFailed:
        m_logger.info("Recovering from model processing error - resetting decoder state");
        recoverDecoder();
        return;
    case Error::Kind::streamInvalidConfiguration: m_logger.error("Configuration error cannot be recovered automatically"); return;
    case Error::Kind::streamBufferOverflow: m_logger.info("Buffer overflow handled automatically"); return;
    case Error::Kind::streamModelsNotLoaded: m_logger.error("Models not loaded - cannot recover automatically"); return;
    case Error::Kind::streamAlreadyExists: m_logger.error("Stream already exists - cannot recover automatically"); return;
    default: recoverDecoder(); return;
    }
}

// Tries the lighter step first, a decoder reset, and loads a fresh model set only when that fails.
// The tokens and texts gathered so far are kept.
void StreamingAsrManager::recoverDecoder()
{
    std::shared_ptr<AsrManager> manager;
    AudioSource source;
    {
        std::lock_guard lock(m_state);
        manager = m_asrManager;
        source = m_audioSource;
    }
    if (!manager)
        return;
    const Status failed = manager->resetDecoderState(source);
    if (!failed) {
        m_logger.info("Successfully reset decoder state during error recovery");
        return;
    }
    m_logger.error("Failed to reset decoder state during recovery: " + failed->description());
    auto models = m_loader();
    if (!models) {
        m_logger.error("Failed to reinitialize ASR manager during recovery: " + models.error().description());
        return;
    }
    auto rebuilt = std::make_shared<AsrManager>(m_recognitionConfig);
    rebuilt->initialize(models.value());
    // Swapped in only after initialize, so no thread picks up a manager without models.
    std::lock_guard lock(m_state);
    m_asrManager = rebuilt;
    m_logger.info("Successfully reinitialized ASR manager during error recovery");
}

}
