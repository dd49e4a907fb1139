#pragma once

#include "capture/PulseSession.h"

#include <QObject>

#include <memory>

// The sound server's news, on the main thread: playback streams and input devices that came or went.
// A burst of news arrives as one signal per kind.
class SoundServerEvents : public QObject {
    Q_OBJECT
public:
    explicit SoundServerEvents(QObject* parent = nullptr);
    ~SoundServerEvents() override;

    // Connects and subscribes; does nothing when already listening.
    Status start();
    bool isListening() const { return m_session != nullptr; }

signals:
    void playbackStreamsChanged();
    void inputDevicesChanged();

private:
    enum Kind { playbackStreams = 1, inputDevices = 2 };
    void post(int kind);
    void deliver();

    std::shared_ptr<PulseSession> m_session;
    // Written under the session's lock on the server's thread, taken on the main thread.
    int m_pending = 0;
};
