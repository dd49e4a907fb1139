#pragma once

#include "pipeline/NotificationAuthorizationStatus.h"

#include <QDBusConnection>
#include <QString>

#include <functional>

// Desktop notifications for finished and failed transcriptions, through the notification server
// (org.freedesktop.Notifications) on the session bus. Both operations answer through their callback on
// the calling thread and never fail towards the caller.
class NotificationService {
public:
    static void authorizationStatus(std::function<void(NotificationAuthorizationStatus)> done,
                                    QDBusConnection bus = QDBusConnection::sessionBus());
    // Each notification is a new one, so several jobs' notifications stand side by side.
    static void sendTranscriptionNotification(const QString& name, bool success, std::function<void()> done = {},
                                              QDBusConnection bus = QDBusConnection::sessionBus());

    static QString title(bool success);
    static QString body(const QString& name, bool success);
};
