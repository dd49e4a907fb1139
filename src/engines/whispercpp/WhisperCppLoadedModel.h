#pragma once

#include <QString>

#include <memory>

struct whisper_context;

// One model file loaded once in this process: every bridge over the same file on the same device shares
// its weights and keeps only its own decoding state, so files transcribed side by side cost one model.
// A model the graphics device cannot hold is loaded on the processor instead, and says why.
class WhisperCppLoadedModel {
public:
    // Nothing when whisper.cpp cannot load the file.
    static std::shared_ptr<WhisperCppLoadedModel> load(const QString& modelPath, bool useGPU);
    ~WhisperCppLoadedModel();

    WhisperCppLoadedModel(const WhisperCppLoadedModel&) = delete;
    WhisperCppLoadedModel& operator=(const WhisperCppLoadedModel&) = delete;

    whisper_context* context() const { return m_context; }
    // Where the model runs: a graphics device, or the processor and why.
    const QString& device() const { return m_device; }
    bool isOnDevice() const { return m_onDevice; }
    // "the processor (reason)", as device() names the processor.
    static QString processorText(const QString& reason);

    // While one lives, every model loaded stays loaded, so a run of files one after another loads each
    // model once instead of once per file.
    class KeepLoaded {
    public:
        KeepLoaded();
        ~KeepLoaded();
        KeepLoaded(const KeepLoaded&) = delete;
        KeepLoaded& operator=(const KeepLoaded&) = delete;
    };

private:
    WhisperCppLoadedModel(whisper_context* context, const QString& device, bool onDevice)
        : m_context(context), m_device(device), m_onDevice(onDevice)
    {
    }

    static std::shared_ptr<WhisperCppLoadedModel> loadFresh(const QString& modelPath, bool useGPU);

    whisper_context* m_context;
    QString m_device;
    bool m_onDevice;
};
