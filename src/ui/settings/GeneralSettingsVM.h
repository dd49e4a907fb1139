#pragma once

#include "pipeline/NotificationAuthorizationStatus.h"

#include <QDBusConnection>
#include <QObject>
#include <QUrl>
#include <QVariantList>

#include <optional>

class SystemSettingVM;

// The General page: the interface style, completion notifications (allowed wherever a notification
// server answers on the session bus; a warning shows while none does) and the save folder.
class GeneralSettingsVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList themeOptions READ themeOptions CONSTANT)
    Q_PROPERTY(QString theme READ theme WRITE setTheme NOTIFY themeChanged)
    Q_PROPERTY(bool notificationsOn READ notificationsOn WRITE setNotificationsOn NOTIFY notificationsChanged)
    Q_PROPERTY(bool notificationsBlocked READ notificationsBlocked NOTIFY notificationsChanged)
    Q_PROPERTY(QString blockedTitle READ blockedTitle CONSTANT)
    Q_PROPERTY(QString blockedHint READ blockedHint CONSTANT)
    Q_PROPERTY(QString savePathText READ savePathText NOTIFY savePathChanged)
    Q_PROPERTY(QUrl dialogFolder READ dialogFolder NOTIFY savePathChanged)

public:
    // Reads the notification status at once, as the page appears.
    GeneralSettingsVM(SystemSettingVM& settings, QDBusConnection bus = QDBusConnection::sessionBus(),
                      QObject* parent = nullptr);

    QVariantList themeOptions() const;
    QString theme() const;
    void setTheme(const QString& theme);

    bool notificationsOn() const;
    // Off is stored at once; on asks whether notifications can be shown and stores the answer.
    void setNotificationsOn(bool on);
    bool notificationsBlocked() const;
    QString blockedTitle() const;
    QString blockedHint() const;
    Q_INVOKABLE void refreshNotificationStatus();

    QString savePathText() const;
    // Where the folder dialog starts: the save folder, or home when none is set.
    QUrl dialogFolder() const;
    Q_INVOKABLE void chooseSaveDestination(const QUrl& folder);

signals:
    void themeChanged();
    void notificationsChanged();
    void savePathChanged();

private:
    SystemSettingVM& m_settings;
    QDBusConnection m_bus;
    std::optional<NotificationAuthorizationStatus> m_status;
};
