#pragma once

#include <QList>
#include <QString>

// One entry of the tray menu, as StatusMenu lays it out; StatusBarController turns it into a menu item.
struct StatusMenuEntry {
    enum class Action { none, openMainWindow, stopAppRecording, stopRecording, showLiveCaptions, startDictation, stopDictation, selectMicrophone, quit };

    QString title;
    Action action = Action::none;
    bool isSeparator = false;
    // "q" for Quit; empty otherwise.
    QString shortcut;
    // The microphone's id for selectMicrophone entries.
    QString microphoneId;
    bool checked = false;
    QList<StatusMenuEntry> submenu;

    bool operator==(const StatusMenuEntry&) const = default;
};
