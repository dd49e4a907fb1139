#pragma once

#include "model/AudioInputProvider.h"

// Audio inputs as QtMultimedia lists them: the device id and its description.
class QtAudioInputProvider : public AudioInputProvider {
public:
    QList<AudioDevice> audioInputs() const override;
    QString defaultInputID() const override;
};
