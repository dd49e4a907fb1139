#pragma once

#include "engines/whispercpp/WhisperCppEngine.h"

#include <memory>

class WhisperCppBridge;

// Runs the bridge's synchronous transcription on a worker thread and hands back plain value records.
class WhisperCppAsyncBridge final : public WhisperCppEngine {
public:
    // Nothing when the file does not exist or whisper.cpp cannot load it.
    static std::unique_ptr<WhisperCppAsyncBridge> create(const QString& modelPath, bool useGPU);
    ~WhisperCppAsyncBridge() override;

    void transcribe(const QString& audioPath, const WhisperCppDecodeOptions& options, Callbacks callbacks,
                    Completion completion) override;
    void abortTranscription() override;
    void cleanup() override;
    QString device() const override { return m_device; }

private:
    explicit WhisperCppAsyncBridge(std::shared_ptr<WhisperCppBridge> bridge);

    // Shared with the worker of a running transcription, so the model outlives it.
    std::shared_ptr<WhisperCppBridge> m_whisperBridge;
    QString m_device;
};
