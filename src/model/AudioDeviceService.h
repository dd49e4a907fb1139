#pragma once

#include "model/AudioDevice.h"
#include "model/AudioInputProvider.h"

#include <QList>

// The microphones a user may record from, built fresh on every call.
class AudioDeviceService {
public:
    AudioDeviceService() = delete;

    static QList<AudioDevice> listMicrophones(const AudioInputProvider& provider = AudioInputProvider::system());

    // Leaves out aggregate devices and the virtual inputs of the Zoom and Teams applications.
    static bool isUsableMicrophone(const AudioDevice& device);
};
