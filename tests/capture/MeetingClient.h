#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A process named like a meeting client that holds open UDP sockets, as one in a call does: a copy of
// a real program under the client's name, started with the sockets already open, so the process name,
// its executable and its sockets are what lsof and the sound server see of a real client.
class MeetingClient {
public:
    // Copies program to folder/name and runs it with the arguments, holding that many UDP sockets.
    MeetingClient(const QString& folder, const QString& name, int sockets, const QString& program,
                  const QStringList& arguments);
    ~MeetingClient();
    MeetingClient(const MeetingClient&) = delete;
    MeetingClient& operator=(const MeetingClient&) = delete;

    bool started() const { return m_process.state() == QProcess::Running; }
    qint64 processId() const { return m_process.processId(); }
    // The call ends: the client quits.
    void end();

private:
    QProcess m_process;
};
