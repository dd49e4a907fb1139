#pragma once

#include <QObject>
#include <QPointer>

class MeetingProbe;
class MeetingRecordingFlow;

// The meeting-recorder window's prompt: names the application whose call was found, and on "Record"
// asks the meeting flow to record it; either button closes the window.
class MeetingRecordingVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString meetingAppName READ meetingAppName NOTIFY meetingAppNameChanged)
    Q_PROPERTY(QString title READ title NOTIFY meetingAppNameChanged)

public:
    MeetingRecordingVM(MeetingProbe& calls, MeetingRecordingFlow& flow, QObject* parent = nullptr);

    QString meetingAppName() const { return m_meetingAppName; }
    QString title() const;

    // Each time the window appears: which application's call runs, Zoom first.
    Q_INVOKABLE void detectMeetingApp();
    Q_INVOKABLE void record();
    Q_INVOKABLE void ignore();

signals:
    void meetingAppNameChanged();
    void closeRequested();

private:
    void setMeetingAppName(const QString& name);

    MeetingProbe& m_calls;
    MeetingRecordingFlow& m_flow;
    QString m_meetingAppName;
};
