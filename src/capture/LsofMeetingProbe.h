#pragma once

#include "capture/MeetingProbe.h"
#include "model/Scheduler.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Finds calls from the UDP sockets that `lsof` lists per process name, among the user's own processes
// (a listing of the whole machine is slow, and other users' calls are not ours). A call of Zoom's client
// holds at least one UDP socket; a Teams client at least two. Names match exactly. A listing that outlasts
// the time limit (far beyond what a loaded machine takes) is killed and its answer is unknown, not "no call".
// Checks asked for while one runs share its answer. Where rootVariable names a process id, only that process and its descendants count, so a
// test's application sees the calls the test started and none of the user's own.
class LsofMeetingProbe : public MeetingProbe {
public:
    explicit LsofMeetingProbe(Scheduler& scheduler, QString program = QStringLiteral("lsof"));
    ~LsofMeetingProbe() override;

    void check(Done done) override;

    // The listing's arguments: the user's UDP sockets, with the process id, command and descriptor of each.
    static QStringList arguments();
    // The answer for that listing's output (lines "p<pid>", "c<command>", "f<fd>"), counting the processes
    // for which counts holds.
    static Answer parse(const QByteArray& output, const std::function<bool(qint64)>& counts = {});
    // Whether process is root or descends from it, by the parents that /proc gives.
    static bool descendsFrom(qint64 process, qint64 root);
    static constexpr std::chrono::milliseconds timeLimit{20000};
    static constexpr const char* rootVariable = "SCRIVORA_MEETING_PROBE_ROOT";

private:
    void finish(Answer answer);

    Scheduler& m_scheduler;
    QString m_program;
    std::optional<qint64> m_root;
    std::unique_ptr<QProcess> m_process;
    std::optional<Scheduler::TaskId> m_deadline;
    bool m_timedOut = false;
    std::vector<Done> m_waiting;
};
