/*
 * Drives the prompt shown for a detected meeting. detectMeetingApp() asks the probe and the answer
 * sets the name from which the title is built; record() passes the request to the flow, and both
 * buttons end in closeRequested().
 */
#include "ui/recording/MeetingRecordingVM.h"

#include "capture/MeetingProbe.h"
#include "capture/MeetingRecordingFlow.h"

MeetingRecordingVM::MeetingRecordingVM(MeetingProbe& calls, MeetingRecordingFlow& flow, QObject* parent)
    : QObject(parent), m_calls(calls), m_flow(flow)
{
}

QString MeetingRecordingVM::title() const
{
    return m_meetingAppName.isEmpty() ? QStringLiteral("Meeting Detected")
                                      : m_meetingAppName + QStringLiteral(" Meeting Detected");
}

void MeetingRecordingVM::detectMeetingApp()
{
    // Cleared first, so the title is the general one until an answer names an application.
    setMeetingAppName(QString());
    // The guarded pointer lets an answer that arrives after this object is gone be dropped.
    m_calls.check([self = QPointer<MeetingRecordingVM>(this)](MeetingProbe::Answer answer) {
        if (!self)
            return;
        if (answer.zoom)
            self->setMeetingAppName(QStringLiteral("Zoom"));
        else if (answer.teams)
            self->setMeetingAppName(QStringLiteral("Teams"));
    });
}

void MeetingRecordingVM::record()
{
    m_flow.recordDetectedMeeting();
    emit closeRequested();
}

void MeetingRecordingVM::ignore()
{
    emit closeRequested();
}

void MeetingRecordingVM::setMeetingAppName(const QString& name)
{
    if (name == m_meetingAppName)
        return;
    m_meetingAppName = name;
    emit meetingAppNameChanged();
}
