/*
 * Copies a program under a chosen name and starts it through a small Python launcher that opens
 * the UDP sockets first, then holds the process until it is ended or the object is destroyed.
 */
#include "MeetingClient.h"

#include "DiesWithTest.h"
#include "HangCeiling.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

// Opens the sockets, keeps them across exec, then becomes the client; the process id stays the same.
const char* const launcher = R"(import os, socket, sys
held = []
for _ in range(int(sys.argv[1])):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    os.set_inheritable(s.fileno(), True)
    held.append(s)
os.execv(sys.argv[2], sys.argv[2:])
)";

} // namespace

MeetingClient::MeetingClient(const QString& folder, const QString& name, int sockets, const QString& program,
                             const QStringList& arguments)
{
    QDir().mkpath(folder);
    const QString copy = folder + "/" + name;
    // QFile::copy does not overwrite, so a copy left by an earlier client of the same name has to
    // go first.
    QFile::remove(copy);
    QFile::copy(QStandardPaths::findExecutable(program), copy);
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    diesWithTest(m_process);
    // The copy's path is both the file the launcher executes and the first argument the new
    // program sees.
    m_process.start("python3", QStringList{"-c", launcher, QString::number(sockets), copy} + arguments);
    m_process.waitForStarted(hangCeilingMs);
}

MeetingClient::~MeetingClient()
{
    end();
}

void MeetingClient::end()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The wait lets the process, and the sockets it holds, be gone before the caller goes on.
    m_process.kill();
    m_process.waitForFinished(hangCeilingMs);
}
