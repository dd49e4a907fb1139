/*
 * Turns the portal's text scale into a bounded factor and signals when that factor changes.
 */
#include "platform/DesktopTextScale.h"

#include <algorithm>
#include <cmath>

DesktopTextScale::DesktopTextScale(QDBusConnection bus, QObject* parent)
    : QObject(parent),
      m_setting(std::move(bus), QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("text-scaling-factor"))
{
    connect(&m_setting, &PortalSetting::changed, this, [this](const QVariant& value) {
        const double factor = factorFrom(value);
        // The bounded values are compared: going from 1.6 to 2.0 stays at 1.5 and emits nothing.
        if (factor == m_factor)
            return;
        m_factor = factor;
        emit changed();
    });
}

double DesktopTextScale::factorFrom(const QVariant& value)
{
    const QVariant inner = PortalSetting::unwrapped(value);
    if (inner.userType() != QMetaType::Double)
        return 1.0;
    const double factor = inner.toDouble();
    // clamp would let a NaN through, so it is caught first.
    if (!std::isfinite(factor))
        return 1.0;
    return std::clamp(factor, 1.0, maximum);
}
