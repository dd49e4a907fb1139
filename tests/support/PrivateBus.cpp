#include "PrivateBus.h"

#include <QUuid>

PrivateBus::PrivateBus(const QStringList& serviceDirectories)
    : m_daemon(serviceDirectories),
      m_name("private-bus-" + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_connection(m_name),
      m_serviceConnection(m_name + "-services")
{
    if (m_daemon.address().isEmpty())
        return;
    m_connection = QDBusConnection::connectToBus(m_daemon.address(), m_name);
    m_serviceConnection = QDBusConnection::connectToBus(m_daemon.address(), m_name + "-services");
    m_serviceThread.start();
}

PrivateBus::~PrivateBus()
{
    QDBusConnection::disconnectFromBus(m_name);
    QDBusConnection::disconnectFromBus(m_name + "-services");
    m_serviceThread.quit();
    m_serviceThread.wait();
    m_services.clear();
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
