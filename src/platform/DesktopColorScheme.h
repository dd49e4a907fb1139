#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

class QDBusPendingCallWatcher;

// The desktop's light or dark preference, as the XDG desktop portal publishes it ("color-scheme" in the
// "org.freedesktop.appearance" namespace: 1 prefers dark, 2 prefers light, 0 has no preference). The
// first answer and every later change arrive through changed(); nothing here waits on the bus, and a
// desktop without the portal simply never answers.
class DesktopColorScheme : public QObject {
    Q_OBJECT

public:
    explicit DesktopColorScheme(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // Asks the portal once and follows its changes from then on.
    void start();
    // True or false where the desktop states a preference; empty where it states none or does not answer.
    std::optional<bool> prefersDark() const { return m_prefersDark; }

    // The preference a portal value states; unwraps the nested variants the portal's Read answers with.
    static std::optional<bool> prefersDarkFrom(const QVariant& value);

signals:
    void changed();

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void onReadAnswer(QDBusPendingCallWatcher* call);
    void publish(std::optional<bool> prefersDark);

    QDBusConnection m_bus;
    std::optional<bool> m_prefersDark;
};
