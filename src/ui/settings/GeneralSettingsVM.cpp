/*
 * Presents the shared settings object to the General page and adds the notification status, which
 * the settings do not hold. Changes made to the settings elsewhere reach the page because their
 * signals are forwarded. The status comes through a callback into m_status, which is empty until
 * the first answer.
 */
#include "ui/settings/GeneralSettingsVM.h"

#include "model/PlatformNames.h"
#include "model/SystemSettingVM.h"
#include "pipeline/NotificationService.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QVariantMap>

GeneralSettingsVM::GeneralSettingsVM(SystemSettingVM& settings, QDBusConnection bus, QObject* parent)
    : QObject(parent), m_settings(settings), m_bus(std::move(bus))
{
    connect(&m_settings, &SystemSettingVM::themeChanged, this, &GeneralSettingsVM::themeChanged);
    connect(&m_settings, &SystemSettingVM::enableNotificationsChanged, this, &GeneralSettingsVM::notificationsChanged);
    connect(&m_settings, &SystemSettingVM::audioSavePathChanged, this, &GeneralSettingsVM::savePathChanged);
    refreshNotificationStatus();
}

QVariantList GeneralSettingsVM::themeOptions() const
{
    return {QVariantMap{{"label", "Light"}, {"value", "light"}}, QVariantMap{{"label", "Dark"}, {"value", "dark"}},
            QVariantMap{{"label", "System"}, {"value", "auto"}}};
}

QString GeneralSettingsVM::theme() const
{
    return m_settings.theme();
}

void GeneralSettingsVM::setTheme(const QString& theme)
{
    // Choosing the current theme again neither writes the setting nor schedules a save.
    if (theme == m_settings.theme())
        return;
    m_settings.setTheme(theme);
    m_settings.scheduleSave();
}

bool GeneralSettingsVM::notificationsOn() const
{
    // A preference that was never set reads as off.
    return m_settings.enableNotifications().value_or(false);
}

void GeneralSettingsVM::setNotificationsOn(bool on)
{
    if (!on) {
        m_settings.setEnableNotifications(false);
        m_settings.scheduleSave();
        return;
    }
    // The page may be gone by the time the answer comes; the pointer is then null and nothing is
    // stored.
    QPointer<GeneralSettingsVM> self(this);
    NotificationService::authorizationStatus([self](NotificationAuthorizationStatus status) {
        if (!self)
            return;
        // Only an authorized status turns the setting on. With denied, false is stored, so the
        // switch reads off while notificationsBlocked() turns true.
        self->m_settings.setEnableNotifications(status == NotificationAuthorizationStatus::authorized);
        self->m_settings.scheduleSave();
        self->m_status = status;
        // Emitted here because the settings object knows nothing of m_status, and because a switch
        // the user just turned on has to be read again when the stored value is still false.
        emit self->notificationsChanged();
    }, m_bus);
}

bool GeneralSettingsVM::notificationsBlocked() const
{
    // An empty optional never equals denied, so no warning shows before the first answer.
    return m_status == NotificationAuthorizationStatus::denied;
}

QString GeneralSettingsVM::blockedTitle() const
{
    return PlatformNames::forThisSystem(QStringLiteral("Notifications are blocked in System Settings"));
}

QString GeneralSettingsVM::blockedHint() const
{
    return PlatformNames::forThisSystem(QStringLiteral(
        "To enable notifications, go to System Settings > Notifications > Scrivora and allow notifications."));
}

void GeneralSettingsVM::refreshNotificationStatus()
{
    QPointer<GeneralSettingsVM> self(this);
    NotificationService::authorizationStatus([self](NotificationAuthorizationStatus status) {
        if (!self)
            return;
        self->m_status = status;
        emit self->notificationsChanged();
    }, m_bus);
}

QString GeneralSettingsVM::savePathText() const
{
    const std::optional<QUrl> folder = m_settings.audioSavePath();
    return folder ? folder->toLocalFile() : QStringLiteral("Not set");
}

QUrl GeneralSettingsVM::dialogFolder() const
{
    return m_settings.audioSavePath().value_or(QUrl::fromLocalFile(QDir::homePath()));
}

void GeneralSettingsVM::chooseSaveDestination(const QUrl& folder)
{
    // A remote address, a plain file or a missing folder is ignored and the earlier save folder
    // stays.
    if (folder.isLocalFile() && QFileInfo(folder.toLocalFile()).isDir())
        m_settings.setAudioSavePath(folder);
}
