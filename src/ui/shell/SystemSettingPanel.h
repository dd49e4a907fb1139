#pragma once

#include "model/AudioInputProvider.h"

#include <QString>
#include <QStringList>

#include <functional>

// The program's dealings with recording permissions. Desktops here keep no per-application
// microphone or screen permission, so both "open" operations bring up the desktop's sound settings
// (the first known tool found on the search path), where inputs and levels are chosen; and access
// counts as granted whenever the sound server offers an input to record from.
class SystemSettingPanel {
public:
    SystemSettingPanel() = delete;

    // Programs with their arguments, in the order they are tried.
    static QList<QStringList> soundSettingsCommands();

    static void openScreenCaptureSettings();
    static void openMicrophoneSettings();
    // The completion runs once, later on the main thread, with the answer; failure says why the inputs
    // could not be looked at (no sound server), and is empty when they could.
    static void requestMicrophoneAccess(std::function<void(bool granted, const QString& failure)> completion,
                                        const AudioInputProvider& inputs = AudioInputProvider::system());

private:
    static void openSoundSettings();
};
