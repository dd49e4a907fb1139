/*
 * Runs a pulseaudio process on a socket in a temporary folder and points PULSE_SERVER at it, so
 * sound clients of this process and of its children connect there. The constructor blocks until
 * the server answers or proves unable to; isReady() tells which. The destructor ends the server
 * before it puts the environment back.
 */
#include "PrivateSoundServer.h"

#include "DiesWithTest.h"
#include "HangCeiling.h"

#include <QDeadlineTimer>
#include <QThread>

PrivateSoundServer::PrivateSoundServer() : m_earlierServer(qgetenv("PULSE_SERVER"))
{
    const QString socket = m_folder.filePath("native");
    qputenv("PULSE_RUNTIME_PATH", m_folder.path().toUtf8());
    qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
    diesWithTest(m_server);
    m_server.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                  "--disallow-exit", "--log-target=stderr", "--log-level=error", "-L",
                                  "module-native-protocol-unix auth-anonymous=1 socket=" + socket, "-L",
                                  "module-null-sink sink_name=scrivora_sink"});
    if (!m_server.waitForStarted(hangCeilingMs))
        return;
    // A started process may not be listening yet, so `pactl info` is tried every 100 ms until it
    // exits with 0, the server dies or the deadline passes.
    for (QDeadlineTimer deadline(hangCeilingMs); !m_ready && m_server.state() != QProcess::NotRunning && !deadline.hasExpired();) {
        QProcess info;
        info.start("pactl", {"info"});
        m_ready = info.waitForFinished(hangCeilingMs) && info.exitCode() == 0;
        if (!m_ready)
            QThread::msleep(100);
    }
}

PrivateSoundServer::~PrivateSoundServer()
{
    m_server.terminate();
    m_server.waitForFinished(hangCeilingMs);
    // Back to the server the test had before, never to the user's.
    if (m_earlierServer.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", m_earlierServer);
    qunsetenv("PULSE_RUNTIME_PATH");
}
