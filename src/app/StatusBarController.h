#pragma once

#include "app/RecordingStatus.h"
#include "app/StatusMenuEntry.h"
#include "model/AudioInputProvider.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class QMenu;
class QSystemTrayIcon;
class SystemSettingVM;

// The program's tray item. Its icon shows whether a recording runs; its menu brings the main window
// forward, stops a running recording, picks the default microphone and quits. Where the desktop has no
// tray nothing is shown, and the menu is still kept for readers of entries().
class StatusBarController : public QObject {
    Q_OBJECT

public:
    explicit StatusBarController(bool trayAvailable, const AudioInputProvider& microphones = AudioInputProvider::system(),
                                 QObject* parent = nullptr);
    ~StatusBarController() override;

    // Called each time the main window is shown; every call makes a new item and keeps only that one.
    void setupStatusBar(SystemSettingVM* systemSettingVM);
    bool hasTrayItem() const { return m_statusItem != nullptr; }

    // The recorders report here; each change switches the icon and rebuilds the menu.
    void setRecordingStatus(const RecordingStatus& status);
    RecordingStatus recordingStatus() const { return m_recording; }

    QList<StatusMenuEntry> entries() const { return m_entries; }
    void buildStatusMenu();

    // Menu actions.
    void openMainWindow();
    void selectMicrophone(const QString& microphoneId);
    void quit();

signals:
    void openMainWindowRequested();
    // The recorders answer these; they turn the recorded file into a job.
    void stopRecordingRequested();
    void stopAppRecordingRequested();
    void showLiveCaptionsRequested();
    void dictationRequested(bool start);

private:
    void updateStatusIcon(bool isRecording);
    void trigger(const StatusMenuEntry& entry);
    void fillMenu(QMenu& menu, const QList<StatusMenuEntry>& entries);

    bool m_trayAvailable;
    bool m_reportedNoTray = false;
    const AudioInputProvider& m_microphones;
    QPointer<SystemSettingVM> m_systemSettingVM;
    RecordingStatus m_recording;
    QList<StatusMenuEntry> m_entries;
    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    std::unique_ptr<QMenu> m_menu;
};
