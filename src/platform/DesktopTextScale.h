#pragma once

#include "platform/PortalSetting.h"

#include <QDBusConnection>
#include <QObject>
#include <QVariant>

// How much larger the desktop draws text, as GNOME publishes it through the XDG desktop portal
// ("text-scaling-factor" in the "org.gnome.desktop.interface" namespace, a double). The application
// honours enlargement up to maximum; a smaller or missing factor keeps text at its designed size.
class DesktopTextScale : public QObject {
    Q_OBJECT

public:
    static constexpr double maximum = 1.5;

    explicit DesktopTextScale(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // Asks the portal once and follows its changes from then on.
    void start() { m_setting.start(); }
    double factor() const { return m_factor; }

    // The factor the application uses for a portal value.
    static double factorFrom(const QVariant& value);

signals:
    void changed();

private:
    PortalSetting m_setting;
    double m_factor = 1.0;
};
