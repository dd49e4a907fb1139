/*
 * Answers the notification calls and keeps their arguments, with a mutex around the record so that
 * calls and reads may come from different threads.
 */
#include "FakeNotificationServer.h"

FakeNotificationServer::FakeNotificationServer(QStringList capabilities)
    : m_capabilities(std::move(capabilities))
{
}

QList<FakeNotificationServer::Notification> FakeNotificationServer::received() const
{
    QMutexLocker lock(&m_mutex);
    return m_received;
}

QStringList FakeNotificationServer::GetCapabilities()
{
    return m_capabilities;
}

uint FakeNotificationServer::Notify(const QString& appName, uint replacesId, const QString&, const QString& summary,
                                    const QString& body, const QStringList&, const QVariantMap& hints, int)
{
    QMutexLocker lock(&m_mutex);
    m_received.append({appName, replacesId, summary, body, hints});
    // The id is the count after the append, so the first is 1 and 0 is never returned.
    return uint(m_received.size());
}
