#pragma once

#include "model/Result.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QString>

#include <optional>

// Keeps the system from going to sleep while the user is idle, for as long as it is held: through the
// desktop's screen saver (org.freedesktop.ScreenSaver on the session bus) or, where that does not answer,
// an "idle" inhibitor lock of login1 on the system bus. Where neither answers it logs and holds nothing.
class IdleSleepInhibitor {
public:
    explicit IdleSleepInhibitor(QDBusConnection sessionBus = QDBusConnection::sessionBus(),
                                QDBusConnection systemBus = QDBusConnection::systemBus());
    ~IdleSleepInhibitor();
    IdleSleepInhibitor(const IdleSleepInhibitor&) = delete;
    IdleSleepInhibitor& operator=(const IdleSleepInhibitor&) = delete;

    // Does nothing while already held.
    Status acquire(const QString& reason);
    void release();
    bool isHeld() const { return m_screenSaverCookie.has_value() || m_login1Lock.isValid(); }

private:
    QString inhibitScreenSaver(const QString& reason);
    QString inhibitLogin1(const QString& reason);

    QDBusConnection m_sessionBus;
    QDBusConnection m_systemBus;
    std::optional<quint32> m_screenSaverCookie;
    // The lock lasts while this descriptor is open.
    QDBusUnixFileDescriptor m_login1Lock;
};
