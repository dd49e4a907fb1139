/*
 * Starts a bus daemon and opens two connections to it, one for the code under test and one for the
 * fake services. Objects given to serve move to a separate thread and answer there, so a blocking
 * call from the test's thread can still be answered. Teardown runs from connections to thread to
 * objects to daemon.
 */
#include "PrivateBus.h"

#include <QFile>
#include <QUuid>

namespace {

// A session bus without service folders: a name nobody serves is an error at once, and no service of
// the machine (a desktop portal, a keyring) is ever started on it.
const char* const busConfig = R"(<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

// Both connections start out as names not yet connected, so an early return leaves isRunning
// false. The random part keeps two buses in one program from sharing a connection name.
PrivateBus::PrivateBus()
    : m_name("private-bus-" + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_connection(m_name),
      m_serviceConnection(m_name + "-services")
{
    if (!m_config.open())
        return;
    m_config.write(busConfig);
    // The daemon opens the file by name from another process, so the text must leave this one's
    // buffer first.
    m_config.flush();
    m_daemon.start("dbus-daemon", {"--config-file=" + m_config.fileName(), "--nofork", "--nopidfile", "--print-address=1"});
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
    // The thread must have finished before the objects living in it are deleted from this one.
    m_serviceThread.quit();
    m_serviceThread.wait();
    m_services.clear();
    m_daemon.terminate();
    m_daemon.waitForFinished();
}

bool PrivateBus::serve(const QString& service, const QString& path, QObject* object)
{
    // Ownership is taken first, so the object is freed with the bus even when registering fails.
    // If the service name is refused, the path is not registered.
    m_services.emplace_back(object);
    object->moveToThread(&m_serviceThread);
    return m_serviceConnection.registerService(service)
           && m_serviceConnection.registerObject(path, object, QDBusConnection::ExportAllSlots);
}

QDBusConnection PrivateBus::disconnected()
{
    return QDBusConnection("no-bus");
}
