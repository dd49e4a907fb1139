#pragma once

#include "BusDaemon.h"

#include <QDBusConnection>
#include <QThread>

#include <memory>
#include <vector>

// A message bus of the test's own (a dbus-daemon it starts and stops), with fake services that answer
// from a thread of their own, so the code under test may call them synchronously from the main thread.
// It starts no service of the machine; services in serviceDirectories start when asked for, as on a desktop.
class PrivateBus {
public:
    explicit PrivateBus(const QStringList& serviceDirectories = {});
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return m_connection.isConnected(); }
    QString address() const { return m_daemon.address(); }
    // A client connection of the code under test.
    QDBusConnection connection() const { return m_connection; }
    // The connection the fake services answer on, for a fake to send its signals from.
    QDBusConnection serviceConnection() const { return m_serviceConnection; }
    // Registers object, which must have no parent, as service at path; the bus owns it from now on.
    bool serve(const QString& service, const QString& path, QObject* object);

    // A connection that reaches no bus, for the code's "nothing answers" path.
    static QDBusConnection disconnected();

private:
    BusDaemon m_daemon;
    QString m_name;
    QDBusConnection m_connection;
    // Services answer on a connection of their own, so every call really crosses the bus.
    QDBusConnection m_serviceConnection;
    QThread m_serviceThread;
    std::vector<std::unique_ptr<QObject>> m_services;
};
