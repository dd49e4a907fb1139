/*
 * Turns the portal's color-scheme value into an optional dark preference and announces it only
 * when that preference differs from the last one.
 */
#include "platform/DesktopColorScheme.h"

DesktopColorScheme::DesktopColorScheme(QDBusConnection bus, QObject* parent)
    : QObject(parent),
      m_setting(std::move(bus), QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"))
{
    connect(&m_setting, &PortalSetting::changed, this,
            [this](const QVariant& value) { publish(prefersDarkFrom(value)); });
}

std::optional<bool> DesktopColorScheme::prefersDarkFrom(const QVariant& value)
{
    bool ok = false;
    const uint scheme = PortalSetting::unwrapped(value).toUInt(&ok);
    // An unknown number such as 3 counts as no preference, so going from 0 to 3 emits nothing.
    if (!ok || scheme == 0 || scheme > 2)
        return std::nullopt;
    return scheme == 1;
}

void DesktopColorScheme::publish(std::optional<bool> prefersDark)
{
    if (prefersDark == m_prefersDark)
        return;
    m_prefersDark = prefersDark;
    emit changed();
}
