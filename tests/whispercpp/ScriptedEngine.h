/*
 * The factory gives each engine the same Control that the test holds, so the test can steer a run
 * and read what was recorded even after the runner has let go of its engine. A call to
 * transcribe() only stores its arguments and returns; a run goes on until the test calls finish().
 */
#pragma once

#include "engines/whispercpp/WhisperCppEngine.h"

#include <QString>

#include <memory>
#include <optional>

// A stand-in for whisper.cpp that the test drives by hand: it keeps what the runner handed it, and the
// test delivers segment batches and ends the run when it chooses.
class ScriptedEngine final : public WhisperCppEngine {
public:
    struct Control {
        bool loaded = false;
        bool failLoad = false;
        QString modelPath;
        bool useGPU = false;
        QString audioPath;
        std::optional<WhisperCppDecodeOptions> options;
        Callbacks callbacks;
        Completion completion;
        int aborts = 0;
        int cleanups = 0;
        QString device = QStringLiteral("the processor (the settings keep it on the processor)");

        bool running() const { return bool(completion); }
        void deliver(const QList<WhisperCppAsyncSegment>& batch) { callbacks.segments(batch); }
        // The completion is emptied before it is called, so running() is already false inside it
        // and a run started from there is not wiped out. A second finish() without a new
        // transcribe() would call an empty std::function, which throws.
        void finish(const WhisperCppAsyncOutcome& outcome) { std::exchange(completion, {})(outcome); }
    };

    explicit ScriptedEngine(std::shared_ptr<Control> control) : m_control(std::move(control)) {}

    static WhisperCppEngineFactory factory(std::shared_ptr<Control> control)
    {
        return [control](const QString& modelPath, bool useGPU) -> std::unique_ptr<WhisperCppEngine> {
            control->modelPath = modelPath;
            control->useGPU = useGPU;
            // Set before the failLoad check, so it records that a load was asked for, even one
            // that then fails.
            control->loaded = true;
            if (control->failLoad)
                return nullptr;
            return std::make_unique<ScriptedEngine>(control);
        };
    }

    void transcribe(const QString& audioPath, const WhisperCppDecodeOptions& options, Callbacks callbacks,
                    Completion completion) override
    {
        m_control->audioPath = audioPath;
        m_control->options = options;
        m_control->callbacks = std::move(callbacks);
        m_control->completion = std::move(completion);
    }
    // Only counted: an aborted run still needs finish() from the test to end.
    void abortTranscription() override { ++m_control->aborts; }
    void cleanup() override { ++m_control->cleanups; }
    QString device() const override { return m_control->device; }

private:
    std::shared_ptr<Control> m_control;
};
