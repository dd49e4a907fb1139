#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>

#include <memory>
#include <vector>

// A message bus of the test's own (a dbus-daemon it starts and stops) that starts no service of the
// machine, with fake services that answer from a thread of their own, so the code under test may call
// them synchronously from the main thread.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return m_connection.isConnected(); }
    QString address() const { return m_address; }
    // A client connection of the code under test.
    QDBusConnection connection() const { return m_connection; }
    // Registers object, which must have no parent, as service at path; the bus owns it from now on.
    bool serve(const QString& service, const QString& path, QObject* object);

    // A connection that reaches no bus, for the code's "nothing answers" path.
    static QDBusConnection disconnected();

private:
    QTemporaryFile m_config;
    QProcess m_daemon;
    QString m_address;
    QString m_name;
    QDBusConnection m_connection;
    // Services answer on a connection of their own, so every call really crosses the bus.
    QDBusConnection m_serviceConnection;
    QThread m_serviceThread;
    std::vector<std::unique_ptr<QObject>> m_services;
};
