/*
 * Puts a blocking WhisperCppBridge behind an asynchronous interface. create() checks the model
 * file and loads the bridge, and transcribe() runs it on the global thread pool. The bridge's
 * records are converted to plain value types, with absent texts turned into empty strings, and the
 * outcome is queued to the application's thread. The bridge is held by shared pointer, so a worker
 * can finish even after this object has let go of it.
 */
#include "engines/whispercpp/WhisperCppAsyncBridge.h"

#include "model/Console.h"
#include "engines/whispercpp/WhisperCppBridge.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThreadPool>

namespace {

const QString className = QStringLiteral("WhisperCppAsyncBridge");

WhisperCppAsyncWord convert(const WhisperCppWord& word)
{
    return WhisperCppAsyncWord{word.word.value_or(QString()), word.start, word.end, word.probability};
}

WhisperCppAsyncSegment convert(const WhisperCppSegment& segment)
{
    WhisperCppAsyncSegment converted{segment.text.value_or(QString()), segment.start, segment.end, {}};
    for (const WhisperCppWord& word : segment.words)
        converted.words.append(convert(word));
    return converted;
}

QList<WhisperCppAsyncSegment> convert(const QList<WhisperCppSegment>& segments)
{
    QList<WhisperCppAsyncSegment> converted;
    for (const WhisperCppSegment& segment : segments)
        converted.append(convert(segment));
    return converted;
}

WhisperCppAsyncOutcome convert(const Result<WhisperCppResult>& result)
{
    if (result)
        return WhisperCppAsyncResult{result.value().text.value_or(QString()), result.value().language,
                                     convert(result.value().segments)};
    // Cancellation is recognised by the bridge's domain together with code 1003, since a number
    // alone could belong to another domain such as the audio loader's. Everything else becomes a
    // failure with the localised text.
    const AppError& error = result.error();
    if (error.domain == QLatin1String("WhisperCppBridge") && error.code == 1003)
        return WhisperCppAsyncError::transcriptionCancelled();
    return WhisperCppAsyncError::transcriptionFailed(error.localizedDescription());
}

WhisperCppBridge::Callbacks bridgeCallbacks(WhisperCppEngine::Callbacks callbacks)
{
    WhisperCppBridge::Callbacks wrapped;
    wrapped.progress = std::move(callbacks.progress);
    wrapped.cancel = std::move(callbacks.cancel);
    // Wrapped only when set, because the bridge tests for an absent callback and skips its work
    // then.
    if (callbacks.segments)
        wrapped.segments = [segments = std::move(callbacks.segments)](const QList<WhisperCppSegment>& batch) {
            segments(convert(batch));
        };
    return wrapped;
}

void complete(WhisperCppEngine::Completion completion, WhisperCppAsyncOutcome outcome)
{
    // Queued, so the completion runs later from the event loop and not inside transcribe(), even
    // for failures found at once.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [completion = std::move(completion), outcome] { completion(outcome); },
        Qt::QueuedConnection);
}

}

std::unique_ptr<WhisperCppAsyncBridge> WhisperCppAsyncBridge::create(const QString& modelPath, bool useGPU)
{
    // Checked before loading so that a missing file gets its own log message; both failures return
    // null.
    if (!QFileInfo::exists(modelPath)) {
        printLine(className + QStringLiteral(": Model file not found at ") + modelPath);
        return nullptr;
    }
    std::shared_ptr<WhisperCppBridge> bridge = WhisperCppBridge::initWithModelPath(modelPath, useGPU);
    if (!bridge) {
        printLine(className + QStringLiteral(": Failed to initialize WhisperCppBridge"));
        return nullptr;
    }
    printLine(className + QStringLiteral(": Successfully initialized with model at ") + modelPath);
    return std::unique_ptr<WhisperCppAsyncBridge>(new WhisperCppAsyncBridge(std::move(bridge)));
}

WhisperCppAsyncBridge::WhisperCppAsyncBridge(std::shared_ptr<WhisperCppBridge> bridge)
    : m_whisperBridge(std::move(bridge)),
      m_device(m_whisperBridge->device())
{
}

WhisperCppAsyncBridge::~WhisperCppAsyncBridge()
{
    cleanup();
}

void WhisperCppAsyncBridge::transcribe(const QString& audioPath, const WhisperCppDecodeOptions& options,
                                       Callbacks callbacks, Completion completion)
{
    // After cleanup() there is no bridge, and the caller gets notInitialized through the
    // completion.
    if (!m_whisperBridge)
        return complete(std::move(completion), WhisperCppAsyncError::notInitialized());
    if (!QFileInfo::exists(audioPath))
        return complete(std::move(completion),
                        WhisperCppAsyncError::transcriptionFailed(QStringLiteral("Audio file not found: ") + audioPath));
    // Captures the shared bridge and not this, so destroying this object does not pull the bridge
    // from under the worker. The lambda is mutable because the callbacks and completion are moved
    // out in its single run.
    QThreadPool::globalInstance()->start([bridge = m_whisperBridge, audioPath, options,
                                          callbacks = bridgeCallbacks(std::move(callbacks)),
                                          completion = std::move(completion)]() mutable {
        complete(std::move(completion), convert(bridge->transcribeAudioFile(audioPath, options, std::move(callbacks))));
    });
}

void WhisperCppAsyncBridge::abortTranscription()
{
    if (m_whisperBridge)
        m_whisperBridge->abortTranscription();
}

void WhisperCppAsyncBridge::cleanup()
{
    if (m_whisperBridge)
        m_whisperBridge->cleanup();
    // Drops this side's reference; a second call, as from the destructor, then does nothing.
    m_whisperBridge.reset();
}
