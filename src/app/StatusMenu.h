#pragma once

#include "app/RecordingStatus.h"
#include "app/StatusMenuEntry.h"
#include "model/AudioDevice.h"

#include <QList>
#include <QString>

#include <optional>

// The tray menu for a recording state: "Open Scrivora", the stop entries of running recorders (the
// application recorder's first), "Start Dictation" or "Stop Dictation", "Microphone" with one checkable entry
// per device, and "Quit".
namespace StatusMenu {

struct Microphones {
    QList<AudioDevice> devices;
    std::optional<QString> defaultMicID;
};

// With no settings there are no microphones to offer, so the submenu is empty.
QList<StatusMenuEntry> build(const RecordingStatus& recording, const std::optional<Microphones>& microphones);

} // namespace StatusMenu
