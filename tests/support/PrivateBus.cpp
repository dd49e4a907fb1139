#include "PrivateBus.h"

#include <QUuid>

PrivateBus::PrivateBus()
    : m_name("private-bus-" + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_connection(m_name),
      m_serviceConnection(m_name + "-services")
{
    m_daemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead())
        return;
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    m_connection = QDBusConnection::connectToBus(m_address, m_name);
    m_serviceConnection = QDBusConnection::connectToBus(m_address, m_name + "-services");
    m_serviceThread.start();
}

PrivateBus::~PrivateBus()
{
    QDBusConnection::disconnectFromBus(m_name);
    QDBusConnection::disconnectFromBus(m_name + "-services");
    m_serviceThread.quit();
    m_serviceThread.wait();
    m_services.clear();
    m_daemon.terminate();
    m_daemon.waitForFinished();
}

bool PrivateBus::serve(const QString& service, const QString& path, QObject* object)
{
    m_services.emplace_back(object);
    object->moveToThread(&m_serviceThread);
    return m_serviceConnection.registerService(service)
           && m_serviceConnection.registerObject(path, object, QDBusConnection::ExportAllSlots);
}

QDBusConnection PrivateBus::disconnected()
{
    return QDBusConnection("no-bus");
}
