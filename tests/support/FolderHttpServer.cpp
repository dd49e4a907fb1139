/*
 * Starts Python's web server on port 0, for which the system picks a free port, and reads the
 * chosen port from its output. The constructor blocks until the port appears, the process ends or
 * the deadline passes.
 */
#include "FolderHttpServer.h"

#include "HangCeiling.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

FolderHttpServer::FolderHttpServer(const QString& folder)
{
    m_process.setProgram("python3");
    m_process.setArguments({"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", folder});
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start();
    const QRegularExpression serving(R"(port (\d+))");
    QDeadlineTimer deadline(hangCeilingMs);
    while (!serving.match(m_output).hasMatch() && m_process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        m_process.waitForReadyRead(100);
        m_output += m_process.readAll();
    }
    // Without a match the captured text is empty and converts to 0, which isServing reports as
    // false.
    m_port = serving.match(m_output).captured(1).toInt();
}

FolderHttpServer::~FolderHttpServer()
{
    m_process.terminate();
    m_process.waitForFinished();
}
