#pragma once

#include <QObject>

class SystemSettingVM;
class TerminalLauncher;

// The web-video page: highest resolution, tools installed on the computer, and the tool installer.
class YouTubeSettingsVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool downloadHighestResolution READ downloadHighestResolution WRITE setDownloadHighestResolution NOTIFY switchesChanged)
    Q_PROPERTY(bool useSystemInstalledTools READ useSystemInstalledTools WRITE setUseSystemInstalledTools NOTIFY switchesChanged)

public:
    YouTubeSettingsVM(SystemSettingVM& settings, TerminalLauncher& launcher, QObject* parent = nullptr);

    bool downloadHighestResolution() const;
    void setDownloadHighestResolution(bool on);
    bool useSystemInstalledTools() const;
    void setUseSystemInstalledTools(bool on);

    // Failures are printed; the page shows nothing of them.
    Q_INVOKABLE void installVideoDownloadTools();

signals:
    void switchesChanged();

private:
    SystemSettingVM& m_settings;
    TerminalLauncher& m_launcher;
};
