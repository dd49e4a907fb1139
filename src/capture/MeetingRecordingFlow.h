#pragma once

#include "capture/AppItem.h"
#include "capture/MeetingProbe.h"

#include <QList>
#include <QObject>

#include <functional>
#include <optional>

class AppAudioRecordingVM;
class MeetingDetector;
class SystemSettingVM;

// What the main window does when a call begins or ends, and when a Zoom or Teams card is clicked.
class MeetingRecordingFlow : public QObject {
    Q_OBJECT
public:
    enum class MeetingApp { zoom, teams };

    // The window's side of the flow.
    struct Hooks {
        std::function<QList<AppItem>()> listApps;
        std::function<void()> openMeetingWindow;
        // Closes the meeting-recorder window when it is shown.
        std::function<void()> closeMeetingWindow;
        std::function<void()> showAppRecordingStatusSheet;
        std::function<void(const QString&)> showToast;
        // Files a finished recording as a job; queued says whether it is transcribed at once.
        std::function<void(const QString& path, const QString& appName, bool queued)> addAppRecordingJob;
    };

    MeetingRecordingFlow(MeetingDetector& detector, MeetingProbe& calls, AppAudioRecordingVM& recorder,
                         SystemSettingVM& settings, Hooks hooks, QObject* parent = nullptr);

    void handleMeetingChange(bool oldValue, bool newValue);
    // A dashboard card: selects the meeting application and opens the status sheet when a call runs.
    void openMeetingRecording(MeetingApp app);
    // "Record" in the meeting-recorder window: records the application whose call runs, Zoom first.
    void recordDetectedMeeting();
    bool meetingWidgetOpened() const { return m_meetingWidgetOpened; }

private:
    void autoRecordMeeting();
    void recordMeetingApp(MeetingApp app);
    void stopMeetingRecording();
    void prepareMeetingRecording(const AppItem& app);
    std::optional<AppItem> find(MeetingApp app) const;

    MeetingProbe& m_calls;
    AppAudioRecordingVM& m_recorder;
    SystemSettingVM& m_settings;
    Hooks m_hooks;
    bool m_meetingWidgetOpened = false;
};
