/*
 * Asks Qt for the audio inputs afresh on each call, so nothing here can go stale.
 */
#include "model/QtAudioInputProvider.h"

#include <QAudioDevice>
#include <QMediaDevices>

QList<AudioDevice> QtAudioInputProvider::audioInputs() const
{
    QList<AudioDevice> devices;
    for (const QAudioDevice& input : QMediaDevices::audioInputs())
        devices.append({QString::fromUtf8(input.id()), input.description()});
    return devices;
}

QString QtAudioInputProvider::defaultInputID() const
{
    // With no input present Qt gives a null device, whose id becomes an empty string.
    return QString::fromUtf8(QMediaDevices::defaultAudioInput().id());
}

const AudioInputProvider& AudioInputProvider::system()
{
    static const QtAudioInputProvider provider;
    return provider;
}
