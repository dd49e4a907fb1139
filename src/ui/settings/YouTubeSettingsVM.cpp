/*
 * Backs the web-video settings page: two switches kept in the shared settings, and a button that
 * starts the tool installer. The switches save from their setters and are announced through one
 * shared signal, while the installer's last error is held here.
 */
#include "ui/settings/YouTubeSettingsVM.h"

#include "model/Console.h"
#include "model/SystemSettingVM.h"
#include "ui/settings/ToolInstaller.h"

YouTubeSettingsVM::YouTubeSettingsVM(SystemSettingVM& settings, TerminalLauncher& launcher, QObject* parent)
    : QObject(parent), m_settings(settings), m_launcher(launcher)
{
    connect(&m_settings, &SystemSettingVM::downloadHighestResolutionChanged, this, &YouTubeSettingsVM::switchesChanged);
    connect(&m_settings, &SystemSettingVM::useSystemInstalledToolsChanged, this, &YouTubeSettingsVM::switchesChanged);
}

bool YouTubeSettingsVM::downloadHighestResolution() const
{
    // A switch that was never set reads as off; the one below does the same.
    return m_settings.downloadHighestResolution().value_or(false);
}

void YouTubeSettingsVM::setDownloadHighestResolution(bool on)
{
    // There is no comparison with the old value, so setting the same value again still schedules a
    // save.
    m_settings.setDownloadHighestResolution(on);
    m_settings.scheduleSave();
}

bool YouTubeSettingsVM::useSystemInstalledTools() const
{
    return m_settings.useSystemInstalledTools().value_or(false);
}

void YouTubeSettingsVM::setUseSystemInstalledTools(bool on)
{
    m_settings.setUseSystemInstalledTools(on);
    m_settings.scheduleSave();
}

void YouTubeSettingsVM::installVideoDownloadTools()
{
    const Result<QString> script = ToolInstaller::install(m_launcher);
    const QString error =
        script ? QString() : QStringLiteral("Could not start the installer: ") + script.error().description + '.';
    if (!script)
        printLine(QStringLiteral("Failed to create or run installation script: ") + script.error().description);
    // Success gives an empty text, which clears an earlier error; the same failure twice in a row
    // emits nothing the second time.
    if (error != m_installError) {
        m_installError = error;
        emit installErrorChanged();
    }
}
