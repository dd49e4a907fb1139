#pragma once

#include <QObject>

class SystemSettingVM;
class TerminalLauncher;

// The web-video page: highest resolution, tools installed on the computer, and the tool installer.
class YouTubeSettingsVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool downloadHighestResolution READ downloadHighestResolution WRITE setDownloadHighestResolution NOTIFY switchesChanged)
    Q_PROPERTY(bool useSystemInstalledTools READ useSystemInstalledTools WRITE setUseSystemInstalledTools NOTIFY switchesChanged)
    // Why the last install could not start; empty once one has.
    Q_PROPERTY(QString installError READ installError NOTIFY installErrorChanged)

public:
    YouTubeSettingsVM(SystemSettingVM& settings, TerminalLauncher& launcher, QObject* parent = nullptr);

    bool downloadHighestResolution() const;
    void setDownloadHighestResolution(bool on);
    bool useSystemInstalledTools() const;
    void setUseSystemInstalledTools(bool on);

    // A failure is printed and shown on the page.
    Q_INVOKABLE void installVideoDownloadTools();
    QString installError() const { return m_installError; }

signals:
    void switchesChanged();
    void installErrorChanged();

private:
    SystemSettingVM& m_settings;
    TerminalLauncher& m_launcher;
    QString m_installError;
};
