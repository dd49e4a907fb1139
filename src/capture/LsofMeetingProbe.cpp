/*
 * Tells whether a Zoom or Teams call is on by running a listing of UDP sockets and counting them
 * per command name. check() queues its callback and starts a process unless one is running. The
 * process's end, or its failure to start, leads to finish(), which cancels the deadline and gives
 * the same answer to each waiting callback. The deadline itself only kills the process; the answer
 * still comes through the finished signal.
 */
#include "LsofMeetingProbe.h"

#include "model/Console.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <unistd.h>

namespace {

const QSet<QByteArray> zoomNames{"zoom", "zoom.real"};
const QSet<QByteArray> teamsNames{"teams", "teams-for-linux", "ms-teams"};

} // namespace

LsofMeetingProbe::LsofMeetingProbe(Scheduler& scheduler, QString program)
    : m_scheduler(scheduler), m_program(std::move(program))
{
    bool valid = false;
    const qint64 root = qEnvironmentVariable(rootVariable).toLongLong(&valid);
    // A value that is not a positive number leaves m_root empty, and then every listed process
    // counts.
    if (valid && root > 0)
        m_root = root;
}

LsofMeetingProbe::~LsofMeetingProbe()
{
    if (m_deadline)
        m_scheduler.cancel(*m_deadline);
    if (m_process) {
        // Disconnected before the kill, so that the end of the process cannot call finish() on an
        // object being destroyed. Callbacks still waiting are not called.
        m_process->disconnect();
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

void LsofMeetingProbe::check(Done done)
{
    m_waiting.push_back(std::move(done));
    if (m_process)
        return;
    m_process = std::make_unique<QProcess>();
    // "+c 0" keeps command names whole, so "teams-for-linux" is not cut to nine characters. The "f"
    // field must be asked for: without it lsof prints one "p" and one "c" line per process and no socket.
    // "-a" joins the user and the UDP selection; without it lsof lists every file of the user's processes.
    m_process->setProgram(m_program);
    m_process->setArguments(arguments());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(m_process.get(), &QProcess::finished, [this](int, QProcess::ExitStatus status) {
        // A killed process does not exit normally; the flag also covers one that ends by itself
        // just as the deadline fires.
        if (m_timedOut || status != QProcess::NormalExit)
            finish({false, false, true});
        else
            finish(parse(m_process->readAllStandardOutput(), [this](qint64 process) {
                return !m_root || descendsFrom(process, *m_root);
            }));
    });
    QObject::connect(m_process.get(), &QProcess::errorOccurred, [this](QProcess::ProcessError error) {
        // QProcess sends no finished signal when the start fails, so that case is answered here. A
        // crash sends both signals and must be left to the other handler, or finish() would run
        // twice.
        if (error != QProcess::FailedToStart)
            return;
        printLine("[MeetingDetector] ❌ Error running process: " + m_process->errorString());
        finish({});
    });
    m_timedOut = false;
    m_deadline = m_scheduler.schedule(timeLimit, [this] {
        m_deadline.reset();
        m_timedOut = true;
        printLine("[MeetingDetector] The UDP listing took too long and was stopped");
        m_process->kill();
    });
    m_process->start();
}

void LsofMeetingProbe::finish(Answer answer)
{
    if (m_deadline)
        m_scheduler.cancel(*m_deadline);
    m_deadline.reset();
    // The callbacks and the process are taken out of the members first, so a callback may call
    // check() again and start a new listing. The process is deleted later because finish() runs
    // inside one of its signals.
    std::vector<Done> waiting = std::move(m_waiting);
    m_waiting.clear();
    m_process.release()->deleteLater();
    for (const Done& done : waiting)
        done(answer);
}

QStringList LsofMeetingProbe::arguments()
{
    return {"-n", "-P", "+c", "0", "-u", QString::number(::getuid()), "-a", "-i", "UDP", "-F", "pcf"};
}

// A "p" line opens a process and settles whether it counts, the "c" line names it, and each "f"
// line adds a socket. Sockets add up by name across processes: two "teams" processes with one
// socket each reach the two needed.
MeetingProbe::Answer LsofMeetingProbe::parse(const QByteArray& output, const std::function<bool(qint64)>& counts)
{
    QHash<QByteArray, int> sockets;
    QByteArray command;
    bool counted = true;
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith('p')) {
            command.clear();
            counted = !counts || counts(line.mid(1).toLongLong());
        } else if (line.startsWith('c')) {
            command = line.mid(1);
        } else if (line.startsWith('f') && !command.isEmpty() && counted) {
            ++sockets[command];
        }
    }
    Answer answer;
    for (auto it = sockets.constBegin(); it != sockets.constEnd(); ++it) {
        answer.zoom = answer.zoom || (zoomNames.contains(it.key()) && it.value() >= 1);
        answer.teams = answer.teams || (teamsNames.contains(it.key()) && it.value() >= 2);
    }
    return answer;
}

// Climbs from parent to parent until it meets root or reaches process 1 or 0. A process that ended
// meanwhile has no stat file and does not count.
bool LsofMeetingProbe::descendsFrom(qint64 process, qint64 root)
{
    while (process > 1 && process != root) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        // "pid (comm) state ppid ...": the command may hold spaces and parentheses, so read after the last ')'.
        const QByteArray line = stat.readAll();
        // Skips the parenthesis and the space after it: "42 (a b) S 7 1" leaves "S 7 1", where
        // field 1 is the parent, 7.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2)
            return false;
        process = fields[1].toLongLong();
    }
    return process == root;
}
