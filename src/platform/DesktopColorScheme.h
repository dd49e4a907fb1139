#pragma once

#include "platform/PortalSetting.h"

#include <QDBusConnection>
#include <QObject>
#include <QVariant>

#include <optional>

// The desktop's light or dark preference, as the XDG desktop portal publishes it ("color-scheme" in the
// "org.freedesktop.appearance" namespace: 1 prefers dark, 2 prefers light, 0 has no preference). The
// first answer and every later change arrive through changed().
class DesktopColorScheme : public QObject {
    Q_OBJECT

public:
    explicit DesktopColorScheme(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // Asks the portal once and follows its changes from then on.
    void start() { m_setting.start(); }
    // True or false where the desktop states a preference; empty where it states none or does not answer.
    std::optional<bool> prefersDark() const { return m_prefersDark; }

    // The preference a portal value states; unwraps the nested variants the portal's Read answers with.
    static std::optional<bool> prefersDarkFrom(const QVariant& value);

signals:
    void changed();

private:
    void publish(std::optional<bool> prefersDark);

    PortalSetting m_setting;
    std::optional<bool> m_prefersDark;
};
