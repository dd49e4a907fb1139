/*
 * Follows a single portal setting by combining one Read call with the SettingChanged signal. Both
 * paths strip the variant wrapping and end in changed(), so a receiver need not know which one a
 * value came from.
 */
#include "platform/PortalSetting.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

} // namespace

PortalSetting::PortalSetting(QDBusConnection bus, QString group, QString key, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_group(std::move(group)), m_key(std::move(key))
{
}

void PortalSetting::start()
{
    if (!m_bus.isConnected())
        return;
    // Subscribed before reading, so a change made while the Read is under way is not missed.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << m_group << m_key;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &PortalSetting::onReadAnswer);
}

QVariant PortalSetting::unwrapped(const QVariant& value)
{
    QVariant inner = value;
    // A variant holding a variant holding 1 comes out as 1; a value that is not wrapped passes
    // through unchanged.
    while (inner.userType() == qMetaTypeId<QDBusVariant>())
        inner = qvariant_cast<QDBusVariant>(inner).variant();
    return inner;
}

void PortalSetting::onReadAnswer(QDBusPendingCallWatcher* call)
{
    call->deleteLater();
    const QDBusPendingReply<QDBusVariant> reply = *call;
    // Without an answer nothing is emitted, but the subscription from start() stays in place.
    if (reply.isError())
        return;
    emit changed(unwrapped(QVariant::fromValue(reply.value())));
}

void PortalSetting::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    // The signal is not limited to one key, so changes to other settings are dropped here.
    if (group == m_group && key == m_key)
        emit changed(unwrapped(value.variant()));
}
