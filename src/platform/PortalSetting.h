#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

class QDBusPendingCallWatcher;

// One key of the XDG desktop portal's settings (org.freedesktop.portal.Settings): its value on the first
// answer and on every later change arrives through changed(). Nothing here waits on the bus, and a desktop
// without the portal simply never answers.
class PortalSetting : public QObject {
    Q_OBJECT

public:
    PortalSetting(QDBusConnection bus, QString group, QString key, QObject* parent = nullptr);

    // Asks the portal once and follows its changes from then on.
    void start();

    // The value inside the nested variants the portal's Read answers with.
    static QVariant unwrapped(const QVariant& value);

signals:
    void changed(const QVariant& value);

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void onReadAnswer(QDBusPendingCallWatcher* call);

    QDBusConnection m_bus;
    QString m_group;
    QString m_key;
};
