#include "PrivateSoundServer.h"

#include <QThread>

PrivateSoundServer::PrivateSoundServer()
{
    const QString socket = m_folder.filePath("native");
    qputenv("PULSE_RUNTIME_PATH", m_folder.path().toUtf8());
    qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
    m_server.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                  "--disallow-exit", "--log-target=stderr", "--log-level=error", "-L",
                                  "module-native-protocol-unix auth-anonymous=1 socket=" + socket, "-L",
                                  "module-null-sink sink_name=scrivora_sink"});
    if (!m_server.waitForStarted(5000))
        return;
    for (int i = 0; i < 100 && !m_ready; ++i) {
        QProcess info;
        info.start("pactl", {"info"});
        m_ready = info.waitForFinished(5000) && info.exitCode() == 0;
        if (!m_ready)
            QThread::msleep(100);
    }
}

PrivateSoundServer::~PrivateSoundServer()
{
    m_server.terminate();
    m_server.waitForFinished(5000);
    qunsetenv("PULSE_SERVER");
    qunsetenv("PULSE_RUNTIME_PATH");
}
