/*
 * Returns the list it was given as the audio inputs, so device code can be tested without sound
 * hardware; setDevices replaces that list.
 */
#pragma once

#include "model/AudioInputProvider.h"

// Audio inputs a test decides on.
class FakeAudioInputs : public AudioInputProvider {
public:
    explicit FakeAudioInputs(QList<AudioDevice> devices) : m_devices(std::move(devices)) {}
    QList<AudioDevice> audioInputs() const override { return m_devices; }
    void setDevices(QList<AudioDevice> devices) { m_devices = std::move(devices); }

private:
    QList<AudioDevice> m_devices;
};
