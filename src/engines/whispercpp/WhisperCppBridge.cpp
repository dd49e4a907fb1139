/*
 * Runs whisper.cpp synchronously on one loaded model and one decoding state. transcribeAudioFile()
 * loads the samples, runInference() checks for cancellation and catches exceptions, and
 * callWhisperFull() sets up the parameters, decodes and reads the result. During the decode,
 * static callbacks get the bridge as user data, post progress and new segments to the main thread,
 * and ask whether to stop. decodeWindow() is a separate, lighter path for short stretches of audio
 * without callbacks. m_contextLock guards the context and state, and a null m_context means the
 * model is gone.
 */
#include "engines/whispercpp/WhisperCppBridge.h"

#include "model/Console.h"
#include "engines/whispercpp/WhisperContextTokenSource.h"
#include "engines/whispercpp/WhisperCppAudioLoader.h"
#include "engines/whispercpp/WhisperCppDecoding.h"
#include "engines/whispercpp/WhisperCppLoadedModel.h"
#include "engines/whispercpp/WhisperCppPrompt.h"

#include "mlrt/BackendThreadHook.h"
#include "mlrt/JobThreadChoice.h"

#include <QCoreApplication>

#include <whisper.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include <malloc.h>

namespace {

AppError bridgeError(int code, const QString& message)
{
    return AppError{QStringLiteral("WhisperCppBridge"), code, message, {}};
}

AppError notInitialized() { return bridgeError(1001, QStringLiteral("Whisper context not initialized")); }

// Runs `call` on the main thread, after everything posted before it.
template <typename Call>
void postToMain(Call call)
{
    // Without an application object the call is dropped.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

}

std::unique_ptr<WhisperCppBridge> WhisperCppBridge::initWithModelPath(const QString& modelPath, bool useGPU)
{
    std::shared_ptr<WhisperCppLoadedModel> model = WhisperCppLoadedModel::load(modelPath, useGPU);
    if (!model)
        return nullptr;
    // The text follows the model, so it is replaced below when the processor takes over.
    QString device = model->device();
    whisper_state* state = whisper_init_state(model->context());
    // The device that holds the weights may still have no room for a decoding state: the processor
    // takes the whole model then.
    if (!state && model->isOnDevice()) {
        device = WhisperCppLoadedModel::processorText(device + QStringLiteral(" could not hold the decoding state"));
        printLine(QStringLiteral("WhisperCppBridge: runs on ") + device);
        // Loads again with the GPU off, since the state has to be made from the context it will
        // decode with.
        model = WhisperCppLoadedModel::load(modelPath, false);
        if (!model)
            return nullptr;
        state = whisper_init_state(model->context());
    }
    if (!state) {
        printLine(QStringLiteral("Failed to make a decoding state for whisper model: ") + modelPath);
        return nullptr;
    }
    // The bridge takes over the state here and frees it in cleanup().
    return std::unique_ptr<WhisperCppBridge>(new WhisperCppBridge(std::move(model), state, device));
}

WhisperCppBridge::WhisperCppBridge(std::shared_ptr<WhisperCppLoadedModel> model, whisper_state* state, QString device)
    : m_model(std::move(model)),
      m_context(m_model->context()),
      m_state(state),
      m_device(std::move(device))
{
}

WhisperCppBridge::~WhisperCppBridge()
{
    cleanup();
}

bool WhisperCppBridge::isLoaded() const
{
    std::lock_guard lock(m_contextLock);
    return m_context != nullptr;
}

Result<WhisperCppResult> WhisperCppBridge::transcribeAudioFile(const QString& audioPath,
                                                               const WhisperCppDecodeOptions& options,
                                                               Callbacks callbacks)
{
    {
        std::lock_guard lock(m_contextLock);
        if (!m_context)
            return notInitialized();
        m_isTranscribing = true;
        // An abort left over from an earlier run must not stop this one.
        m_shouldAbort = false;
        // Given back by finishTranscription().
        m_transcriptionSemaphore.acquire();
    }
    m_callbacks = std::move(callbacks);

    // The lambda gathers the early returns, so a failed load and a finished decode both reach
    // finishTranscription() below.
    Result<WhisperCppResult> outcome = [&]() -> Result<WhisperCppResult> {
        Result<std::vector<float>> samples = WhisperCppAudioLoader::loadAudioFile(audioPath);
        if (!samples)
            return samples.error();
        return runInference(samples.value(), options);
    }();
    finishTranscription();
    return outcome;
}

Result<WhisperCppResult> WhisperCppBridge::runInference(const std::vector<float>& samples,
                                                        const WhisperCppDecodeOptions& options)
{
    // Loading a long file takes time, so a cancel made meanwhile is caught before the decode
    // starts.
    if (cancelRequested())
        return bridgeError(1003, QStringLiteral("Transcription cancelled"));
    printLine(QStringLiteral("WhisperCppBridge: About to call whisper_full..."));
    try {
        // Standard exceptions become error 1005, so finishTranscription() still runs in the
        // caller.
        return callWhisperFull(samples, options);
    } catch (const std::exception& exception) {
        printLine(QStringLiteral("WhisperCppBridge: EXCEPTION during whisper_full: ") + exception.what());
        return bridgeError(1005, QStringLiteral("Exception: ") + QString::fromLocal8Bit(exception.what()));
    }
}

Result<WhisperCppResult> WhisperCppBridge::callWhisperFull(const std::vector<float>& samples,
                                                           const WhisperCppDecodeOptions& options)
{
    // Kept in a local for the whole call, since whisper.cpp's parameters refer to the language by
    // a bare character pointer.
    const QByteArray language = WhisperCppDecoding::languageCode(options.language);
    const mlrt::JobThreadChoice threads = mlrt::JobThreadChoice::now(WhisperCppDecoding::threadCount());
    printLine(QStringLiteral("WhisperCppBridge: thread choice: ") + QString::fromStdString(threads.text()));
    // The coarse count becomes whisper.cpp's own thread count; the fine choice goes to the hook
    // set up just before decoding.
    whisper_full_params params = WhisperCppDecoding::parameters(options, language, threads.threads.coarse);
    params.new_segment_callback = whisperNewSegmentCallback;
    // The callbacks are static functions, so each gets this bridge through its user data.
    params.new_segment_callback_user_data = this;
    params.progress_callback = whisperProgressCallback;
    params.progress_callback_user_data = this;
    params.abort_callback = whisperAbortCallback;
    params.abort_callback_user_data = this;

    // Held until the result has been read, so cleanup() cannot free the state during the decode.
    // The context is tested again because the lock was free while the audio loaded, and cleanup()
    // may have run then.
    std::unique_lock lock(m_contextLock);
    if (!m_context || cancelRequested())
        return bridgeError(1003, QStringLiteral("Transcription cancelled or context unavailable"));
    // Declared outside the condition so that it lives until decoding ends, as params may point
    // into it.
    QByteArray prompt;
    if (const auto used = WhisperCppPrompt::apply(params, m_context, options.vocabulary, prompt))
        printLine(QStringLiteral("WhisperCppBridge: vocabulary: ") + Vocabulary::usageText(*used));
    // In seconds: 480000 samples at 16 kHz are 30 s.
    m_audioDuration = double(samples.size()) / WhisperCppAudioLoader::sampleRate;
    // A fresh reader for each run, made before decoding because the segment callback uses it
    // without a test.
    m_liveReader.emplace(m_audioDuration);
    mlrt::BackendThreadHook::Choosing choosing(threads.threads.fine); // decoder steps on the cores other programs leave free
    const int code = whisper_full_with_state(m_context, m_state, params, samples.data(), int(samples.size()));
    printLine(QStringLiteral("WhisperCppBridge: whisper_full returned: %1").arg(code));
    printLine(QStringLiteral("WhisperCppBridge: thread choice: ") + QString::fromStdString(choosing.tally().text()));
    if (code != 0) {
        // Tells a requested stop from a real failure: 1003 is the code the async bridge reports as
        // cancelled, 1002 the one it reports as failed.
        if (m_shouldAbort)
            return bridgeError(1003, QStringLiteral("Transcription was aborted"));
        return bridgeError(1002, QStringLiteral("Whisper inference failed"));
    }
    // Posted before this call returns, so the last words reach the main thread ahead of the
    // completion the async bridge queues afterwards.
    postFinalWords();
    const WhisperContextTokenSource source(m_context, m_state);
    printLine(QStringLiteral("WhisperCpp: Total segments generated: %1").arg(source.segmentCount()));
    return WhisperCppSegmentReader::readResult(source, m_audioDuration);
}

Result<WhisperCppResult> WhisperCppBridge::decodeWindow(const std::vector<float>& samples,
                                                        const WhisperCppDecodeOptions& options, int threads,
                                                        int audioContext)
{
    // Decodes one short window and returns its result directly: no progress, segment or abort
    // callbacks are installed, and m_callbacks is not touched.
    const QByteArray language = WhisperCppDecoding::languageCode(options.language);
    whisper_full_params params = WhisperCppDecoding::parameters(options, language, threads);
    const double duration = double(samples.size()) / WhisperCppAudioLoader::sampleRate;
    // Keeps the value in range: 0 becomes 1 and 2000 becomes 1500.
    params.audio_ctx = std::clamp(audioContext, 1, 1500);
    // Text from an earlier decode on the same state is not used as a prompt, so each window stands
    // on its own.
    params.no_context = true;
    // The next step comes within a second: one pass of the encoder and one of the decoder, never the
    // fallbacks at higher temperatures a file's hard stretch earns.
    params.single_segment = true;
    params.temperature_inc = 0;
    // whisper.cpp ends a segment on the token after its bound.
    params.max_tokens = maxTokensFor(duration) - 1;
    // Shares the lock with callWhisperFull(), because both decode into the same m_state.
    std::lock_guard lock(m_contextLock);
    if (!m_context)
        return notInitialized();
    if (whisper_full_with_state(m_context, m_state, params, samples.data(), int(samples.size())) != 0)
        return bridgeError(1002, QStringLiteral("Whisper inference failed"));
    return WhisperCppSegmentReader::readResult(WhisperContextTokenSource(m_context, m_state), duration);
}

// Quick speech runs to about four words a second, some five tokens; punctuation and a time stamp or two
// come on top.
int WhisperCppBridge::maxTokensFor(double seconds)
{
    // For 2.5 s this is 8 + 15 = 23, and decodeWindow() then passes 22. An empty window still gets
    // 8.
    return 8 + int(std::ceil(seconds * 6));
}

// A token still waiting for the rest of a character when decoding ends gives up what it has.
void WhisperCppBridge::postFinalWords()
{
    // Needs the live reader, so it must run before finishTranscription() resets it.
    std::optional<WhisperCppWord> leftover = m_liveReader->finish();
    if (!leftover || !m_callbacks.segments)
        return;
    // One segment spanning just that word, with an empty text, so the receiver has to take the
    // word from the word list.
    const QList<WhisperCppSegment> batch{WhisperCppSegment{leftover->start, leftover->end, QString(), {*leftover}}};
    // The callback is copied, so the posted call does not depend on this bridge still existing.
    postToMain([callback = m_callbacks.segments, batch] { callback(batch); });
}

void WhisperCppBridge::finishTranscription()
{
    std::lock_guard lock(m_contextLock);
    // Undoes the set-up of transcribeAudioFile(): the reader goes, the flag falls and the
    // semaphore taken there is released, exactly once for each acquire.
    m_liveReader.reset();
    m_isTranscribing = false;
    m_transcriptionSemaphore.release();
}

bool WhisperCppBridge::cancelRequested() const
{
    // Called directly on the transcribing side, unlike the progress and segment callbacks, which
    // are posted to the main thread. Without a cancel callback the answer is no.
    return m_callbacks.cancel && m_callbacks.cancel();
}

void WhisperCppBridge::abortTranscription()
{
    std::lock_guard lock(m_contextLock);
    m_shouldAbort = true;
    printLine(QStringLiteral("WhisperCppBridge: Abort signal set"));
}

void WhisperCppBridge::cleanup()
{
    std::lock_guard lock(m_contextLock);
    if (m_isTranscribing) {
        printLine(QStringLiteral("WhisperCppBridge: Waiting for transcription to complete before cleanup..."));
        if (m_transcriptionSemaphore.try_acquire_for(std::chrono::seconds(5)))
            m_transcriptionSemaphore.release();
    }
    // A null m_context marks the bridge as unloaded: later transcriptions return an error, and a
    // repeated cleanup(), as from the destructor, skips this block.
    if (m_context) {
        // The state was made from the model's context, so it is freed before the model is
        // released.
        whisper_free_state(m_state);
        m_state = nullptr;
        m_context = nullptr;
        m_model.reset();
        // Once a freed state's buffers have raised malloc's mapping threshold, the next file's state lands on the
        // heap beside their pages and keeps them resident: a run of files one after another grew by each.
        malloc_trim(0);
        printLine(QStringLiteral("WhisperCppBridge: Context cleaned up"));
    }
}

void WhisperCppBridge::whisperProgressCallback(whisper_context*, whisper_state*, int progress, void* userData)
{
    auto* bridge = static_cast<WhisperCppBridge*>(userData);
    // Just skips the report; stopping the decode is left to whisperAbortCallback().
    if (bridge->cancelRequested()) {
        printLine(QStringLiteral("WhisperCppBridge: Cancellation requested during progress callback"));
        return;
    }
    // whisper.cpp's count runs past 100 when decoding seeks beyond the end of the audio.
    const float fraction = std::clamp(float(progress) / 100.0f, 0.0f, 1.0f);
    // The fraction is between 0 and 1: a count of 45 gives 0.45 and 104 gives 1.
    if (bridge->m_callbacks.progress)
        postToMain([callback = bridge->m_callbacks.progress, fraction] { callback(fraction); });
}

void WhisperCppBridge::whisperNewSegmentCallback(whisper_context* context, whisper_state* state, int newSegments,
                                                 void* userData)
{
    auto* bridge = static_cast<WhisperCppBridge*>(userData);
    if (bridge->cancelRequested()) {
        printLine(QStringLiteral("WhisperCppBridge: Cancellation requested during segment callback"));
        // Sets the flag that whisperAbortCallback() returns, so the decode stops at its next
        // check.
        bridge->m_shouldAbort = true;
        return;
    }
    if (newSegments <= 0 || !bridge->m_callbacks.segments)
        return;
    const WhisperContextTokenSource source(context, state);
    const int count = source.segmentCount();
    // The new segments are the last ones of the state: with 7 in all and 2 new, it reads positions
    // 5 and 6. They are read here, during the callback, and only the finished batch is posted,
    // because the state keeps changing as decoding goes on.
    const QList<WhisperCppSegment> batch = bridge->m_liveReader->readSegments(source, count - newSegments, count);
    postToMain([callback = bridge->m_callbacks.segments, batch] { callback(batch); });
}

bool WhisperCppBridge::whisperAbortCallback(void* userData)
{
    auto* bridge = static_cast<WhisperCppBridge*>(userData);
    // Once set, the flag stays set for the run, and the cancel callback is not asked again here.
    if (!bridge->m_shouldAbort && bridge->cancelRequested())
        bridge->m_shouldAbort = true;
    if (bridge->m_shouldAbort)
        printLine(QStringLiteral("WhisperCppBridge: Aborting transcription via abort_callback"));
    // True makes whisper.cpp give up; callWhisperFull() then finds a non-zero code with the flag
    // set and reports 1003.
    return bridge->m_shouldAbort;
}
