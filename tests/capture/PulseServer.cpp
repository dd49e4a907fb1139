#include "PulseServer.h"

#include "DiesWithTest.h"
#include "HangCeiling.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>

PulseServer::PulseServer(const QString& folder) : m_socket(folder + "/native"), m_earlierServer(qgetenv("PULSE_SERVER"))
{
    QDir().mkpath(folder);
    qputenv("PULSE_RUNTIME_PATH", folder.toUtf8());
    qputenv("PULSE_SERVER", ("unix:" + m_socket).toUtf8());
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    diesWithTest(m_daemon);
    // On a session bus the server takes the one name org.PulseAudio1, which a second server on that bus cannot.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    m_daemon.setProcessEnvironment(environment);
    // The sink never rewrites what it has mixed, so its monitor records each moment once, as it was heard.
    m_daemon.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                  "--disallow-exit", "--log-target=stderr", "--log-level=error",
                                  "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + m_socket,
                                  "-L", "module-null-sink sink_name=scrivora_sink channels=2 norewinds=1",
                                  "-L", "module-null-sink sink_name=scrivora_quiet channels=1"});
    // Waiting on the daemon rather than sleeping notices at once that it could not start or has ended,
    // where no event loop runs to tell.
    if (!m_daemon.waitForStarted(hangCeilingMs))
        return;
    for (QDeadlineTimer deadline(hangCeilingMs); !ready() && !deadline.hasExpired();)
        if (m_daemon.waitForFinished(100) || m_daemon.state() == QProcess::NotRunning)
            return;
}

PulseServer::~PulseServer()
{
    m_daemon.terminate();
    m_daemon.waitForFinished(hangCeilingMs);
    // Back to the server the test had before, never to the user's.
    if (m_earlierServer.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", m_earlierServer);
}

bool PulseServer::installed()
{
    return !QStandardPaths::findExecutable("pulseaudio").isEmpty();
}

bool PulseServer::ready() const
{
    QProcess info;
    info.start("pactl", {"info"});
    return info.waitForFinished(hangCeilingMs) && info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0;
}

std::unique_ptr<QProcess> PulseServer::play(const QString& file, const QString& clientName, const QString& sink) const
{
    auto player = std::make_unique<QProcess>();
    player->start("paplay", {"--latency-msec=20", "--client-name=" + clientName, "--device=" + sink, file});
    player->waitForStarted(hangCeilingMs);
    return player;
}

std::unique_ptr<QProcess> PulseServer::playWritten(const QString& clientName, const QString& sink) const
{
    auto player = std::make_unique<QProcess>();
    player->start("paplay", {"--raw", "--format=s16le", "--rate=16000", "--channels=1", "--latency-msec=20",
                             "--client-name=" + clientName, "--device=" + sink});
    player->waitForStarted(hangCeilingMs);
    return player;
}
