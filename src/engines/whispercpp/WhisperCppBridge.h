#pragma once

#include "engines/whispercpp/WhisperCppDecodeOptions.h"
#include "engines/whispercpp/WhisperCppResult.h"
#include "engines/whispercpp/WhisperCppSegmentReader.h"
#include "model/Result.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>

class WhisperCppLoadedModel;
struct whisper_context;
struct whisper_state;

// The only code that talks to whisper.cpp: one decoding state over a model loaded once per process,
// one transcription at a time.
// Progress and new segments are delivered on the main thread; the cancel check is asked on the decoding thread.
class WhisperCppBridge {
public:
    struct Callbacks {
        std::function<void(float)> progress;
        std::function<void(const QList<WhisperCppSegment>&)> segments;
        std::function<bool()> cancel;
    };

    // Nothing when whisper.cpp cannot load the file.
    static std::unique_ptr<WhisperCppBridge> initWithModelPath(const QString& modelPath, bool useGPU);
    ~WhisperCppBridge();

    WhisperCppBridge(const WhisperCppBridge&) = delete;
    WhisperCppBridge& operator=(const WhisperCppBridge&) = delete;

    // Runs a whole transcription on the calling thread. A stop on request fails with code 1003.
    Result<WhisperCppResult> transcribeAudioFile(const QString& audioPath, const WhisperCppDecodeOptions& options,
                                                 Callbacks callbacks);
    // Decodes a short stretch of 16 kHz mono audio on the calling thread, without callbacks or log lines:
    // for live text, many times a minute. The encoder sees `audioContext` frames (50 a second, at most 1500)
    // once; the text is one segment of at most maxTokensFor() tokens, decoded once, at the options' temperature.
    Result<WhisperCppResult> decodeWindow(const std::vector<float>& samples, const WhisperCppDecodeOptions& options,
                                          int threads, int audioContext);
    // More tokens than any speaker says in this much audio: a model that runs on past them is rambling.
    static int maxTokensFor(double seconds);
    void abortTranscription();
    void cleanup();
    bool isLoaded() const;
    // Where the model runs: a graphics device, or the processor and why.
    const QString& device() const { return m_device; }

private:
    WhisperCppBridge(std::shared_ptr<WhisperCppLoadedModel> model, whisper_state* state, QString device);

    Result<WhisperCppResult> runInference(const std::vector<float>& samples, const WhisperCppDecodeOptions& options);
    Result<WhisperCppResult> callWhisperFull(const std::vector<float>& samples, const WhisperCppDecodeOptions& options);
    void finishTranscription();
    bool cancelRequested() const;
    void postFinalWords();

    static void whisperProgressCallback(whisper_context*, whisper_state*, int progress, void* userData);
    static void whisperNewSegmentCallback(whisper_context* context, whisper_state*, int newSegments, void* userData);
    static bool whisperAbortCallback(void* userData);

    std::shared_ptr<WhisperCppLoadedModel> m_model;
    whisper_context* m_context = nullptr;
    whisper_state* m_state = nullptr;
    Callbacks m_callbacks;
    bool m_isTranscribing = false;
    std::atomic_bool m_shouldAbort = false;
    std::binary_semaphore m_transcriptionSemaphore{1};
    mutable std::recursive_mutex m_contextLock;
    std::optional<WhisperCppSegmentReader> m_liveReader;
    double m_audioDuration = 0;
    QString m_device;
};
