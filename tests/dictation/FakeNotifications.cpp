/*
 * Records each notification under a lock and answers with an id: a replacement keeps the id it was
 * given, and a new one gets the length of the record, which is never 0.
 */
#include "FakeNotifications.h"

std::vector<FakeNotifications::Shown> FakeNotifications::shown() const
{
    const std::lock_guard lock(m_mutex);
    return m_shown;
}

uint FakeNotifications::Notify(const QString&, uint replacesId, const QString&, const QString& summary, const QString&,
    const QStringList&, const QVariantMap&, int)
{
    const std::lock_guard lock(m_mutex);
    m_shown.push_back(Shown{summary, replacesId});
    return replacesId != 0 ? replacesId : uint(m_shown.size());
}
