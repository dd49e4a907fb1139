#pragma once

#include "engines/whispercpp/WhisperCppAsyncOutcome.h"
#include "engines/whispercpp/WhisperCppAsyncSegment.h"
#include "engines/whispercpp/WhisperCppDecodeOptions.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// A loaded whisper.cpp model as the runner drives it. Progress, segments and the completion arrive on
// the main thread in the order the engine produced them; the cancel check is asked on the decoding
// thread and must answer at once.
class WhisperCppEngine {
public:
    struct Callbacks {
        std::function<void(float)> progress;
        std::function<void(const QList<WhisperCppAsyncSegment>&)> segments;
        std::function<bool()> cancel;
    };
    using Completion = std::function<void(const WhisperCppAsyncOutcome&)>;

    virtual ~WhisperCppEngine() = default;

    // Returns at once; `completion` runs exactly once.
    virtual void transcribe(const QString& audioPath, const WhisperCppDecodeOptions& options, Callbacks callbacks,
                            Completion completion) = 0;
    virtual void abortTranscription() = 0;
    // Frees the model; later transcriptions fail with notInitialized.
    virtual void cleanup() = 0;
    // Where the model runs, for the job's page and log: a graphics device, or the processor and why.
    virtual QString device() const = 0;
};

// Loads a model (called off the main thread); nothing when the model cannot be loaded.
using WhisperCppEngineFactory = std::function<std::unique_ptr<WhisperCppEngine>(const QString& modelPath, bool useGPU)>;
