#pragma once

#include <QObject>

// The flags of the application-audio recording that several views watch.
class AppAudioRecordingState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY changed)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY changed)
    // Stopped, and the sound the sources still held from before the stop is being written.
    Q_PROPERTY(bool isFinishing READ isFinishing NOTIFY changed)
    // Stopped, and the file is complete.
    Q_PROPERTY(bool hasStopped READ hasStopped NOTIFY changed)
public:
    using QObject::QObject;

    bool isRecording() const { return m_isRecording; }
    bool isPaused() const { return m_isPaused; }
    bool isFinishing() const { return m_isFinishing; }
    bool hasStopped() const { return m_hasStopped; }
    void setRecording(bool value) { set(m_isRecording, value); }
    void setPaused(bool value) { set(m_isPaused, value); }
    void setFinishing(bool value) { set(m_isFinishing, value); }
    void setStopped(bool value) { set(m_hasStopped, value); }

signals:
    void changed();

private:
    void set(bool& flag, bool value)
    {
        if (flag == value)
            return;
        flag = value;
        emit changed();
    }

    bool m_isRecording = false;
    bool m_isPaused = false;
    bool m_isFinishing = false;
    bool m_hasStopped = false;
};
