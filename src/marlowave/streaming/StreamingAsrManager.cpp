/*
 * Runs live recognition on one background thread: callers queue audio, the thread is started by
 * startWithModels, and finish or the destructor joins it. m_taskMutex guards the thread handle,
 * m_work covers decoder work and m_state the transcripts, tokens and positions; where they nest
 * they are taken in that order. The current update stream has a mutex of its own, and a stream is
 * ended only after that mutex is released.
 */
#include "StreamingAsrManager.h"

#include "StreamingAsrError.h"

#include "marlowave/NumberText.h"
#include "marlowave/tts/UnicodeText.h"

#include <utility>

namespace marlowave {

StreamingAsrManager::StreamingAsrManager(StreamingAsrConfig config, ASRConfig recognitionConfig, StreamingModelLoader loader)
    : m_logger("StreamingASR"), m_config(config), m_recognitionConfig(std::move(recognitionConfig)), m_loader(std::move(loader))
{
    m_logger.info("Initialized StreamingAsrManager with config: chunk=" + shortestDecimal(m_config.chunkSeconds) + "s left="
                  + shortestDecimal(m_config.leftContextSeconds) + "s right=" + shortestDecimal(m_config.rightContextSeconds) + "s");
}

// The thread uses this object, so it must be joined before the members go. Input is stopped first,
// as a thread still waiting for audio would hold up the join.
StreamingAsrManager::~StreamingAsrManager()
{
    stopInput();
    std::lock_guard task(m_taskMutex);
    if (m_recognizer.joinable())
        m_recognizer.join();
}

// Returns a copy made under the lock. The two transcripts are locked separately, so reading one
// after the other may catch them at different moments.
std::string StreamingAsrManager::volatileTranscript() const
{
    std::lock_guard lock(m_state);
    return m_volatileTranscript;
}

std::string StreamingAsrManager::confirmedTranscript() const
{
    std::lock_guard lock(m_state);
    return m_confirmedTranscript;
}

AudioSource StreamingAsrManager::source() const
{
    std::lock_guard lock(m_state);
    return m_audioSource;
}

// A loader failure is passed on before anything in the manager has changed.
Status StreamingAsrManager::start(AudioSource source)
{
    m_logger.info(std::string("Starting streaming ASR engine for source: ") + audioSourceName(source));
    auto models = m_loader();
    if (!models)
        return models.error();
    return startWithModels(models.value(), source);
}

Status StreamingAsrManager::startWithModels(const AsrModels& models, AudioSource source)
{
    m_logger.info(std::string("Starting streaming ASR engine with pre-loaded models for source: ") + audioSourceName(source));
    // Checked before any lock or state change, so a refused configuration leaves the manager as it
    // was.
    if (auto problem = m_config.problem())
        return StreamingAsrError::invalidConfiguration(*problem);
    std::lock_guard task(m_taskMutex);
    // A second recognition thread would take buffers out of the same input in no particular order.
    if (m_recognizer.joinable())
        return StreamingAsrError::invalidConfiguration("this manager is already running; a new start needs a new manager");
    auto manager = std::make_shared<AsrManager>(m_recognitionConfig);
    manager->initialize(models);
    {
        std::lock_guard work(m_work);
        {
            std::lock_guard lock(m_state);
            m_audioSource = source;
            m_asrManager = manager;
        }
        // Called without m_state so that transcript readers are not held up by the decoder. On
        // failure no thread has been started.
        if (Status failed = manager->resetDecoderState(source))
            return failed;
        std::lock_guard lock(m_state);
        m_accumulatedTokens.clear();
    }
    // Started last, once the recogniser and cleared tokens are in place for it.
    m_recognizer = std::thread([this] { runRecognition(); });
    m_logger.info("Streaming ASR engine started successfully");
    return std::nullopt;
}

void StreamingAsrManager::streamAudio(AudioBuffer buffer)
{
    m_input.push(std::move(buffer));
}

StreamingUpdateStream StreamingAsrManager::transcriptionUpdates()
{
    // Only the stream that ended is forgotten: a newer one stays with the manager.
    auto channel = std::make_shared<UpdateChannel>([link = std::weak_ptr<UpdateLink>(m_updates)](const UpdateChannel& ended) {
        // The handler holds only a weak link, so a stream may outlive the manager; the lock then
        // yields nothing and there is nothing to forget.
        if (auto held = link.lock()) {
            std::lock_guard lock(held->mutex);
            if (held->current.get() == &ended)
                held->current.reset();
        }
    });
    std::shared_ptr<UpdateChannel> replaced;
    {
        std::lock_guard lock(m_updates->mutex);
        // Swapped under the lock but ended after it: ending runs the handler above, which takes
        // the same mutex and would deadlock. By then current is the new channel, so the handler
        // leaves it alone.
        replaced = std::exchange(m_updates->current, channel);
    }
    // The replaced stream's reader would otherwise wait forever for an update that never comes.
    if (replaced)
        replaced->end();
    return StreamingUpdateStream(channel);
}

// The pointer is copied under the lock and the push happens outside it. With no current stream the
// update is dropped.
void StreamingAsrManager::publish(StreamingTranscriptionUpdate update)
{
    std::shared_ptr<UpdateChannel> channel;
    {
        std::lock_guard lock(m_updates->mutex);
        channel = m_updates->current;
    }
    if (channel)
        channel->push(std::move(update));
}

// Ends the input and waits for the thread before reading the results, so the text includes what
// the thread added last. Accumulated tokens are converted afresh as one sequence; without them the
// confirmed and volatile texts are joined with no separator.
Result<std::string> StreamingAsrManager::finish()
{
    m_logger.info("Finishing streaming ASR...");
    m_input.end();
    {
        std::lock_guard task(m_taskMutex);
        if (m_recognizer.joinable())
            m_recognizer.join();
    }
    std::lock_guard work(m_work);
    std::unique_lock lock(m_state);
    std::string text;
    if (m_asrManager && !m_accumulatedTokens.empty()) {
        // Copies are taken so that m_state can be released during the conversion.
        const std::shared_ptr<AsrManager> manager = m_asrManager;
        const std::vector<std::int64_t> tokens = m_accumulatedTokens;
        lock.unlock();
        text = manager->convertTokensToText(tokens).text;
    } else {
        text = m_confirmedTranscript + m_volatileTranscript;
    }
    m_logger.info("Final transcription: " + std::to_string(UnicodeText::characters(text).size()) + " characters");
    return text;
}

// Clears the results and window positions while leaving the thread and input alone. The tokens go
// only after the decoder reset succeeds; if it fails, the transcripts and positions are already
// cleared.
Status StreamingAsrManager::reset()
{
    std::lock_guard work(m_work);
    std::shared_ptr<AsrManager> manager;
    AudioSource source;
    {
        std::lock_guard lock(m_state);
        m_volatileTranscript.clear();
        m_confirmedTranscript.clear();
        m_processedChunks = 0;
        m_sampleBuffer.clear();
        m_bufferStartIndex = 0;
        m_nextWindowCenterStart = 0;
        manager = m_asrManager;
        source = m_audioSource;
    }
    if (manager) {
        if (Status failed = manager->resetDecoderState(source))
            return failed;
    }
    std::lock_guard lock(m_state);
    m_accumulatedTokens.clear();
    m_logger.info(std::string("StreamingAsrManager reset for source: ") + audioSourceName(source));
    return std::nullopt;
}

// Does not wait for the thread; finish or the destructor does that.
void StreamingAsrManager::cancel()
{
    stopInput();
    std::shared_ptr<UpdateChannel> channel;
    {
        std::lock_guard lock(m_updates->mutex);
        // Taken out under the lock and ended outside it, because the termination handler locks the
        // same mutex.
        channel = std::move(m_updates->current);
    }
    if (channel)
        channel->end();
    m_logger.info("StreamingAsrManager cancelled");
}

void StreamingAsrManager::stopInput()
{
    // Set before the input ends, so a thread woken by the end already sees it. finish ends the
    // input without setting this flag.
    m_cancelled = true;
    m_input.end();
}

}
