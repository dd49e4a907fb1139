/*
 * Filters a provider's capture devices down to usable microphones, in the provider's own order,
 * and picks the id to record from. Nothing is cached: the choice rests only on the list, saved id
 * and system default passed in.
 */
#include "model/AudioDeviceService.h"

#include <algorithm>

QList<AudioDevice> AudioDeviceService::listMicrophones(const AudioInputProvider& provider)
{
    QList<AudioDevice> microphones;
    for (const AudioDevice& device : provider.audioInputs())
        if (isUsableMicrophone(device))
            microphones.append(device);
    return microphones;
}

QString AudioDeviceService::defaultMicrophoneID(const QList<AudioDevice>& microphones,
                                               const std::optional<QString>& saved, const QString& systemDefault)
{
    // Ids are compared exactly, so a saved id differing only in letter case counts as not listed.
    const auto listed = [&](const QString& id) {
        return std::any_of(microphones.begin(), microphones.end(), [&](const AudioDevice& mic) { return mic.id == id; });
    };
    if (saved && listed(*saved))
        return *saved;
    if (listed(systemDefault))
        return systemDefault;
    return microphones.isEmpty() ? QString() : microphones.first().id;
}

bool AudioDeviceService::isUsableMicrophone(const AudioDevice& device)
{
    // The sound system reports no model identifier, so only the id can reveal an aggregate device.
    const QString id = device.id.toLower();
    // Matching is by substring after lower-casing, so a name such as "ZoomAudioDevice" is left
    // out.
    const QString name = device.name.toLower();
    return !id.contains("aggregate") && !name.contains("zoom") && !name.contains("teams");
}
