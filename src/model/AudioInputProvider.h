#pragma once

#include "model/AudioDevice.h"
#include "model/Result.h"

#include <QList>

// Where audio capture devices come from, in the order the system reports them.
// Tests hand in their own devices; the application uses system().
class AudioInputProvider {
public:
    virtual ~AudioInputProvider() = default;
    virtual QList<AudioDevice> audioInputs() const = 0;
    // The inputs, or why they cannot be listed now (no sound server to ask): an empty list is no input.
    virtual Result<QList<AudioDevice>> listInputs() const { return audioInputs(); }
    // The input the sound system records when none is named; empty when it names none.
    virtual QString defaultInputID() const { return {}; }

    // The sound system's inputs, through QtMultimedia.
    static const AudioInputProvider& system();
};
