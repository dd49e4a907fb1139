/*
 * Reacts to the start and end of a call and to the user's clicks by driving the recorder and the
 * window's hooks. Each path that records first finds the meeting application in the window's list,
 * then passes it with the microphone settings to the recorder, and only then starts it or shows
 * the status sheet. Probe answers arrive through callbacks, so those paths go on inside the
 * callback.
 */
#include "MeetingRecordingFlow.h"

#include "capture/AppAudioRecordingVM.h"
#include "capture/MeetingDetector.h"
#include "capture/RunningApplications.h"
#include "model/Console.h"
#include "model/SystemSettingVM.h"

MeetingRecordingFlow::MeetingRecordingFlow(MeetingDetector& detector, MeetingProbe& calls, AppAudioRecordingVM& recorder,
                                           SystemSettingVM& settings, Hooks hooks, QObject* parent)
    : QObject(parent), m_calls(calls), m_recorder(recorder), m_settings(settings), m_hooks(std::move(hooks))
{
    connect(&detector, &MeetingDetector::meetingRunningChanged, this, &MeetingRecordingFlow::handleMeetingChange);
}

void MeetingRecordingFlow::handleMeetingChange(bool oldValue, bool newValue)
{
    if (oldValue == newValue)
        return;
    if (newValue) {
        // An unset setting counts as off, so the window asks instead of recording by itself.
        if (m_settings.autoStartRecordingForMeetings().value_or(false)) {
            autoRecordMeeting();
        } else if (!m_meetingWidgetOpened) {
            // Remembers that the window was opened for this call; the end of the call clears it,
            // so the next call can open it again.
            m_meetingWidgetOpened = true;
            m_hooks.openMeetingWindow();
        }
        return;
    }
    if (m_recorder.state().isRecording())
        stopMeetingRecording();
    // Its question is about a call that no longer runs.
    m_hooks.closeMeetingWindow();
    m_meetingWidgetOpened = false;
}

void MeetingRecordingFlow::autoRecordMeeting()
{
    // The detector's signal carries only whether a call runs, not whose it is, so the probe is
    // asked again. When both report a call, Zoom is taken.
    m_calls.check([this](MeetingProbe::Answer answer) {
        if (answer.zoom)
            recordMeetingApp(MeetingApp::zoom);
        else if (answer.teams)
            recordMeetingApp(MeetingApp::teams);
    });
}

void MeetingRecordingFlow::recordMeetingApp(MeetingApp app)
{
    std::optional<AppItem> found = find(app);
    if (!found)
        return;
    // The application and microphone must be set before the start.
    prepareMeetingRecording(*found);
    m_recorder.startAppAudioRecording();
}

// The job is filed once the file holds the call's last words.
void MeetingRecordingFlow::stopMeetingRecording()
{
    // Connected before the stop is requested, so the signal is caught even if it is emitted during
    // that call. The single-shot connection goes away after one delivery, so a later recording
    // does not file its job through this handler too.
    connect(&m_recorder, &AppAudioRecordingVM::stopped, this, [this] {
        // Without a file path or a selected application there is nothing to file, and no job is
        // added.
        if (!m_recorder.recordedFilePath().isEmpty() && m_recorder.selectedApp())
            m_hooks.addAppRecordingJob(m_recorder.recordedFilePath(), m_recorder.selectedApp()->name,
                                       m_settings.autoTranscribeAfterRecording().value_or(false));
    }, Qt::SingleShotConnection);
    m_recorder.stopAppAudioRecording();
    printLine("Meeting ended, recording stopped automatically.");
}

void MeetingRecordingFlow::openMeetingRecording(MeetingApp app)
{
    const QString noCall = app == MeetingApp::zoom ? QStringLiteral("There is no active zoom meeting.")
                                                   : QStringLiteral("There is no active Teams meeting.");
    // The application list is checked first, so no probe is started for an application that is not
    // there.
    std::optional<AppItem> found = find(app);
    if (!found) {
        m_hooks.showToast(noCall);
        return;
    }
    // The application found and the message are captured by value because the answer may come
    // after this function has returned.
    m_calls.check([this, app, noCall, found](MeetingProbe::Answer answer) {
        if (!(app == MeetingApp::zoom ? answer.zoom : answer.teams)) {
            m_hooks.showToast(noCall);
            return;
        }
        prepareMeetingRecording(*found);
        m_hooks.showAppRecordingStatusSheet();
    });
}

void MeetingRecordingFlow::recordDetectedMeeting()
{
    if (m_recorder.state().isRecording()) {
        printLine("Meeting recording already in progress");
        return;
    }
    m_calls.check([this](MeetingProbe::Answer answer) {
        std::optional<AppItem> found;
        if (answer.zoom)
            found = find(MeetingApp::zoom);
        // Teams is also tried when Zoom reports a call but its application is not in the list:
        // with both answers true and only Teams listed, Teams is recorded.
        if (!found && answer.teams)
            found = find(MeetingApp::teams);
        if (!found) {
            printLine("No meeting app found");
            return;
        }
        prepareMeetingRecording(*found);
        m_recorder.startAppAudioRecording();
    });
}

void MeetingRecordingFlow::prepareMeetingRecording(const AppItem& app)
{
    m_recorder.setSelectedApp(app);
    m_recorder.setUseMic(m_settings.useMicForMeetingRecording().value_or(false));
    // With no default set, the recorder keeps the microphone it had selected before.
    if (m_settings.defaultMicID())
        m_recorder.setSelectedMicID(*m_settings.defaultMicID());
}

std::optional<AppItem> MeetingRecordingFlow::find(MeetingApp app) const
{
    const QList<AppItem> apps = m_hooks.listApps();
    return app == MeetingApp::zoom ? RunningApplications::findZoomApp(apps) : RunningApplications::findTeamsApp(apps);
}
