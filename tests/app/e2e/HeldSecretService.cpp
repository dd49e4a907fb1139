/*
 * Records calls to the secrets objects and holds their replies until refuseAll() answers them with
 * an error; from then on handleMessage() refuses each call at once. Calls arrive on the object's
 * own thread while the test uses calls() and refuseAll() from another, so one mutex guards the
 * lists and the flag.
 */
#include "HeldSecretService.h"

#include <QDBusConnectionInterface>

namespace {

const char* const kConnectionName = "held-secret-service";

QDBusMessage refusal(const QDBusMessage& call)
{
    return call.createErrorReply(QStringLiteral("org.freedesktop.Secret.Error.IsLocked"),
                                 QStringLiteral("The prompt was dismissed"));
}

} // namespace

HeldSecretService::HeldSecretService() : m_connection(kConnectionName) {}

HeldSecretService::~HeldSecretService()
{
    // Callers still waiting get their answer while the connection exists.
    refuseAll();
    QDBusConnection::disconnectFromBus(kConnectionName);
    m_thread.quit();
    m_thread.wait();
}

bool HeldSecretService::start()
{
    m_connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName);
    const bool served = m_connection.isConnected()
                        && m_connection.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), this,
                                                              QDBusConnection::SubPath)
                        && m_connection.registerService(QStringLiteral("org.freedesktop.secrets"));
    m_thread.start();
    moveToThread(&m_thread);
    return served;
}

QStringList HeldSecretService::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

void HeldSecretService::refuseAll()
{
    QList<QDBusMessage> held;
    {
        QMutexLocker lock(&m_mutex);
        m_refusing = true;
        // Flag and list change under one lock, so a call is either in this batch or refused on
        // arrival.
        held.swap(m_held);
    }
    for (const QDBusMessage& call : held)
        m_connection.send(refusal(call));
}

QString HeldSecretService::introspect(const QString&) const
{
    return {};
}

bool HeldSecretService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append(message.interface() + "." + message.member() + " " + message.path());
    // This keeps Qt from replying itself.
    message.setDelayedReply(true);
    if (m_refusing)
        QDBusConnection(connection).send(refusal(message));
    else
        m_held.append(message);
    return true;
}
