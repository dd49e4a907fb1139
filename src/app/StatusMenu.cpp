/*
 * Builds the tray menu as plain data, without any widget, from the recording state and the
 * microphones. Entries of recorders that are not running are left out, while the opening,
 * microphone and quitting entries are there in every state.
 */
#include "app/StatusMenu.h"

namespace StatusMenu {
namespace {

StatusMenuEntry separator()
{
    StatusMenuEntry entry;
    entry.isSeparator = true;
    return entry;
}

StatusMenuEntry microphoneMenu(const std::optional<Microphones>& microphones)
{
    StatusMenuEntry menu{.title = QStringLiteral("Microphone")};
    // Title alone, with no action: StatusBarController still shows it as an empty submenu.
    if (!microphones)
        return menu;
    for (const AudioDevice& device : microphones->devices) {
        // Comparing an optional with an id is false when no default is set, so then no device is
        // checked.
        menu.submenu.append({.title = device.name,
            .action = StatusMenuEntry::Action::selectMicrophone,
            .microphoneId = device.id,
            .checked = microphones->defaultMicID == device.id});
    }
    return menu;
}

} // namespace

QList<StatusMenuEntry> build(const RecordingStatus& recording, const std::optional<Microphones>& microphones)
{
    QList<StatusMenuEntry> entries;
    entries.append({.title = QStringLiteral("Open Scrivora"), .action = StatusMenuEntry::Action::openMainWindow});
    // The application recorder must both be present and be recording; being present is not enough.
    if (recording.appAudio && recording.appAudio->isRecording) {
        entries.append({.title = QStringLiteral("Stop Recording ") + recording.appAudio->applicationName,
            .action = StatusMenuEntry::Action::stopAppRecording});
    }
    // An absent value counts as not recording.
    if (recording.micRecording.value_or(false))
        entries.append({.title = QStringLiteral("Stop Recording"), .action = StatusMenuEntry::Action::stopRecording});
    if (recording.liveText)
        entries.append({.title = QStringLiteral("Live Captions"), .action = StatusMenuEntry::Action::showLiveCaptions});
    // Three cases: absent gives no entry, false gives "Start Dictation" and true gives "Stop
    // Dictation".
    if (recording.dictating) {
        entries.append(*recording.dictating
                ? StatusMenuEntry{.title = QStringLiteral("Stop Dictation"), .action = StatusMenuEntry::Action::stopDictation}
                : StatusMenuEntry{.title = QStringLiteral("Start Dictation"), .action = StatusMenuEntry::Action::startDictation});
    }
    entries.append(separator());
    entries.append(microphoneMenu(microphones));
    entries.append(separator());
    entries.append({.title = QStringLiteral("Quit"), .action = StatusMenuEntry::Action::quit,
        .shortcut = QStringLiteral("q")});
    return entries;
}

} // namespace StatusMenu
