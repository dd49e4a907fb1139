/*
 * Offers the notification methods as public slots, which Qt can export over D-Bus under the
 * interface named in Q_CLASSINFO; a test then reads the calls back through received().
 */
#pragma once

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A notification server that records what it is asked to show.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification {
        QString appName;
        uint replacesId = 0;
        QString summary;
        QString body;
        QVariantMap hints;
    };

    explicit FakeNotificationServer(QStringList capabilities);
    // Returns a copy taken under the lock, so later calls do not change it.
    QList<Notification> received() const;

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);

private:
    // Constant after construction, so it is read without the lock.
    const QStringList m_capabilities;
    mutable QMutex m_mutex;
    QList<Notification> m_received;
};
