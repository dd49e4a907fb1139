#pragma once

#include "model/AudioDevice.h"
#include "model/AudioInputProvider.h"

#include <QList>

#include <optional>

// The microphones a user may record from, built fresh on every call.
class AudioDeviceService {
public:
    AudioDeviceService() = delete;

    static QList<AudioDevice> listMicrophones(const AudioInputProvider& provider = AudioInputProvider::system());

    // The microphone a recorder takes unless the user picks one: the saved one while it is listed, else
    // the one the sound system records by default, else the first; empty when none is listed.
    static QString defaultMicrophoneID(const QList<AudioDevice>& microphones, const std::optional<QString>& saved,
                                       const QString& systemDefault);

    // Leaves out aggregate devices and the virtual inputs of the Zoom and Teams applications.
    static bool isUsableMicrophone(const AudioDevice& device);
};
