#pragma once

#include "capture/MeetingProbe.h"
#include "model/Scheduler.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// Finds calls from the UDP sockets that `lsof` lists per process name, among the user's own processes
// (a listing of the whole machine is slow, and other users' calls are not ours). A call of Zoom's client
// holds at least one UDP socket; a Teams client at least two. Names match exactly. A listing that outlasts
// the time limit is killed and its answer is unknown, not "no call". Checks asked for while one runs share
// its answer.
class LsofMeetingProbe : public MeetingProbe {
public:
    explicit LsofMeetingProbe(Scheduler& scheduler, QString program = QStringLiteral("lsof"));
    ~LsofMeetingProbe() override;

    void check(Done done) override;

    // The listing's arguments: the user's UDP sockets, with the process id, command and descriptor of each.
    static QStringList arguments();
    // The answer for that listing's output (lines "p<pid>", "c<command>", "f<fd>").
    static Answer parse(const QByteArray& output);
    static constexpr std::chrono::milliseconds timeLimit{2000};

private:
    void finish(Answer answer);

    Scheduler& m_scheduler;
    QString m_program;
    std::unique_ptr<QProcess> m_process;
    std::optional<Scheduler::TaskId> m_deadline;
    bool m_timedOut = false;
    std::vector<Done> m_waiting;
};
