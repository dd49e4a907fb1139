#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <mutex>
#include <vector>

// A stand-in notification server (org.freedesktop.Notifications, as the Desktop Notifications
// Specification defines Notify): it records each notification's summary and the id it replaces.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown {
        QString summary;
        uint replaces = 0;
    };
    std::vector<Shown> shown() const;

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
        const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);

private:
    mutable std::mutex m_mutex;
    std::vector<Shown> m_shown;
};
