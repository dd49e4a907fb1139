/*
 * Runs a dbus-daemon as a child process and keeps the address it prints. The constructor first
 * picks or writes a configuration, then starts the daemon and blocks until it prints something; a
 * failure on the way leaves the address empty. The destructor ends the daemon and waits until it
 * is gone.
 */
#include "BusDaemon.h"

#include <QFile>

#include <csignal>
#include <sys/prctl.h>

const char* const BusDaemon::nowhere = NO_BUS_ADDRESS;

BusDaemon::BusDaemon(const QStringList& serviceDirectories)
{
    const QString config = configFile(serviceDirectories);
    if (config.isEmpty())
        return;
    // The modifier runs in the child between fork and exec, and the death signal it sets outlives
    // the exec, so it applies to the daemon itself.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With --nofork the daemon stays the very process that m_process can terminate; the address
    // goes to standard output, which readLine takes below.
    m_process.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1"});
    // Only a hang outlasts the defaults: the daemon prints its address as soon as it listens.
    if (!m_process.waitForStarted() || !m_process.waitForReadyRead(-1)) {
        m_failure = "dbus-daemon did not start: " + m_process.errorString();
        return;
    }
    m_address = QString::fromUtf8(m_process.readLine()).trimmed();
}

BusDaemon::~BusDaemon()
{
    m_process.terminate();
    m_process.waitForFinished(-1);
}

QString BusDaemon::configFile(const QStringList& serviceDirectories)
{
    if (serviceDirectories.isEmpty())
        return PRIVATE_BUS_CONFIG;
    QString text = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>\n"
                   "  <include>" + QString(PRIVATE_BUS_CONFIG).toHtmlEscaped() + "</include>\n";
    for (const QString& directory : serviceDirectories)
        text += "  <servicedir>" + directory.toHtmlEscaped() + "</servicedir>\n";
    text += "</busconfig>\n";
    QFile file(m_configDir.filePath("bus.conf"));
    if (!m_configDir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) != text.toUtf8().size()) {
        m_failure = "cannot write the bus configuration: " + file.errorString();
        return {};
    }
    // Closing the file on return flushes it, so the text is on disk before the constructor starts
    // the daemon.
    return file.fileName();
}
