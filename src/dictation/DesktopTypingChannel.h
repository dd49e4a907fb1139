#pragma once

#include "dictation/TypingChannel.h"

#include <QDBusConnection>

#include <memory>

// The way this desktop session lets dictation type into other applications: XTest on an X server; elsewhere
// (Wayland) the RemoteDesktop portal's keyboard, and where that is refused or absent, the clipboard with a
// notification.
Result<std::unique_ptr<TypingChannel>> desktopTypingChannel();

// The portal's keyboard on that bus, falling back to the clipboard; the portal's restore token is kept in
// the settings, so the desktop asks the user once.
std::unique_ptr<TypingChannel> portalTypingChannel(QDBusConnection bus);
