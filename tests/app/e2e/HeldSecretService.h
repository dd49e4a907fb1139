#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QStringList>
#include <QThread>

// The desktop's Secret Service ("org.freedesktop.secrets") the way a keyring looks while it shows its
// "Choose password for new keyring" prompt: it owns its name on the session bus, takes every call to its
// objects and answers none until the test tells it to. It serves on a connection and thread of its own,
// so the code under test may block on it.
class HeldSecretService : public QDBusVirtualObject {
    Q_OBJECT
public:
    HeldSecretService();
    ~HeldSecretService() override;

    // Owns the service name on the session bus; false when there is no bus or the name is taken.
    bool start();
    // "interface.member path", one entry per call received.
    QStringList calls() const;
    // Answers every held call, and every later one, with the error a dismissed prompt gives.
    void refuseAll();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusConnection m_connection;
    // Calls are taken here, so a test blocked waiting on the code under test still receives them.
    QThread m_thread;
    mutable QMutex m_mutex;
    QStringList m_calls;
    QList<QDBusMessage> m_held;
    bool m_refusing = false;
};
