#include "model/AudioDeviceService.h"

QList<AudioDevice> AudioDeviceService::listMicrophones(const AudioInputProvider& provider)
{
    QList<AudioDevice> microphones;
    for (const AudioDevice& device : provider.audioInputs())
        if (isUsableMicrophone(device))
            microphones.append(device);
    return microphones;
}

bool AudioDeviceService::isUsableMicrophone(const AudioDevice& device)
{
    // The sound system reports no model identifier, so only the id can reveal an aggregate device.
    const QString id = device.id.toLower();
    const QString name = device.name.toLower();
    return !id.contains("aggregate") && !name.contains("zoom") && !name.contains("teams");
}
