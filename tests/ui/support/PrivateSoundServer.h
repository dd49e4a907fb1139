#pragma once

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>

// A sound server of the test's own with a null sink, so real media players have somewhere to play
// on machines without sound; the environment points at it while it lives.
class PrivateSoundServer {
public:
    PrivateSoundServer();
    ~PrivateSoundServer();

    bool isReady() const { return m_ready; }

private:
    QTemporaryDir m_folder;
    QByteArray m_earlierServer;
    QProcess m_server;
    bool m_ready = false;
};
