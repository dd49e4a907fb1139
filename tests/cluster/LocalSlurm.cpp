/*
 * Starts munged, slurmctld and slurmd as child processes in the order in which they need each
 * other, then polls until the node is idle. Each step that fails stores its reason in m_problem
 * and ends the constructor early, so callers must look at problem() before they use the cluster.
 * Daemons that did start stay in m_daemons, and the destructor stops them in either case.
 */
#include "LocalSlurm.h"

#include "HangCeiling.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTcpServer>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

namespace {

// The configuration, slurmd's -N and the sinfo query must all use this same name.
constexpr const char* nodeName = "scrivora-node";

// A port free at the moment of asking; the daemons take it a moment later.
int freePort()
{
    // Port 0 lets the system choose. The server closes on return, which frees the port for the
    // daemon; 0 comes back if listening failed.
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

QString userName()
{
    // The effective user, since the daemons run with that identity.
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

} // namespace

LocalSlurm::LocalSlurm(const QString& folder) : m_folder(folder)
{
    for (const char* sub : {"munge", "state", "spool"})
        QDir(m_folder).mkpath(sub);
    QFile::setPermissions(m_folder + "/munge", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile key(m_folder + "/munge/munge.key");
    if (!key.open(QIODevice::WriteOnly)) {
        m_problem = "cannot write the munge key: " + key.errorString();
        return;
    }
    QByteArray bytes(1024, Qt::Uninitialized);
    // fillRange writes 32-bit numbers, so 1024 bytes take 256 of them.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    key.write(bytes);
    // Closing writes out the buffered key before munged reads it.
    key.close();
    key.setPermissions(QFileDevice::ReadOwner);
    if (!startDaemon("munged", {"--foreground", "--force", "--key-file=" + key.fileName(),
                                "--socket=" + m_folder + "/munge/munge.socket",
                                "--pid-file=" + m_folder + "/munge/munged.pid",
                                "--log-file=" + m_folder + "/munge/munged.log",
                                "--seed-file=" + m_folder + "/munge/munged.seed"}))
        return;
    if (!writeConfiguration())
        return;
    const QString configuration = m_folder + "/slurm.conf";
    // -D keeps the daemon in the foreground; otherwise the QProcess would end while the daemon ran
    // on out of reach.
    if (!startDaemon("slurmctld", {"-D", "-i", "-f", configuration}))
        return;
    if (!startDaemon("slurmd", {"-D", "-N", nodeName, "-f", configuration}))
        return;
    // The result can be dropped here because a failure is already in m_problem.
    waitForIdleNode();
}

LocalSlurm::~LocalSlurm()
{
    // The node and the controller before the authentication they talk through.
    for (auto daemon = m_daemons.rbegin(); daemon != m_daemons.rend(); ++daemon) {
        (*daemon)->terminate();
        // A daemon that ignores the polite request is killed, and the wait after it makes sure
        // that it is gone before the next one is stopped.
        if (!(*daemon)->waitForFinished(hangCeilingMs))
            (*daemon)->kill();
        (*daemon)->waitForFinished(hangCeilingMs);
    }
}

bool LocalSlurm::startDaemon(const QString& program, const QStringList& arguments)
{
    auto daemon = std::make_unique<QProcess>();
    daemon->setProcessEnvironment(environment());
    daemon->setProcessChannelMode(QProcess::MergedChannels);
    // Output goes to a file, so no pipe has to be read while the daemon runs and logs() can show
    // it later.
    daemon->setStandardOutputFile(m_folder + "/" + program + ".out");
    daemon->start(program, arguments);
    if (!daemon->waitForStarted(hangCeilingMs)) {
        m_problem = program + " did not start: " + daemon->errorString();
        return false;
    }
    // Stored before the socket check, so the destructor also ends a munged that never made its
    // socket.
    m_daemons.push_back(std::move(daemon));
    // munged creates its socket before the others may use it.
    if (program == QLatin1String("munged")) {
        QDeadlineTimer deadline(hangCeilingMs);
        // Waiting 50 ms for the end serves as the pause between looks and lets the process state
        // update, so a munged that dies ends the loop early.
        while (!QFile::exists(m_folder + "/munge/munge.socket") && m_daemons.back()->state() == QProcess::Running
               && !deadline.hasExpired())
            m_daemons.back()->waitForFinished(50);
        // The loop can stop for three reasons; only the socket itself tells success.
        if (!QFile::exists(m_folder + "/munge/munge.socket")) {
            m_problem = "munged made no socket\n" + logs();
            return false;
        }
    }
    return true;
}

bool LocalSlurm::writeConfiguration()
{
    const QString host = QSysInfo::machineHostName();
    const QString user = userName();
    QFile file(m_folder + "/slurm.conf");
    if (!file.open(QIODevice::WriteOnly)) {
        m_problem = "cannot write slurm.conf: " + file.errorString();
        return false;
    }
    // One machine plays every role, so controller and node share the loopback address and differ
    // by port. Accounting, job completion and task plugins are set to none, which spares further
    // services.
    const QStringList lines = {
        "ClusterName=scrivora-test",
        QString("SlurmctldHost=%1(127.0.0.1)").arg(host),
        QString("SlurmctldPort=%1").arg(freePort()),
        QString("SlurmdPort=%1").arg(freePort()),
        "SlurmUser=" + user,
        "SlurmdUser=" + user,
        "AuthType=auth/munge",
        "CredType=cred/munge",
        "AuthInfo=socket=" + m_folder + "/munge/munge.socket",
        "StateSaveLocation=" + m_folder + "/state",
        "SlurmdSpoolDir=" + m_folder + "/spool",
        "SlurmctldPidFile=" + m_folder + "/slurmctld.pid",
        "SlurmdPidFile=" + m_folder + "/slurmd.pid",
        "SlurmctldLogFile=" + m_folder + "/slurmctld.log",
        "SlurmdLogFile=" + m_folder + "/slurmd.log",
        "ProctrackType=proctrack/linuxproc",
        "TaskPlugin=task/none",
        "JobAcctGatherType=jobacct_gather/none",
        "AccountingStorageType=accounting_storage/none",
        "JobCompType=jobcomp/none",
        "MpiDefault=none",
        "SwitchType=switch/none",
        "SchedulerType=sched/builtin",
        "SelectType=select/cons_tres",
        "SelectTypeParameters=CR_Core",
        "ReturnToService=2",
        QString("NodeName=%1 NodeHostname=%2 NodeAddr=127.0.0.1 CPUs=%3 State=UNKNOWN").arg(nodeName, host).arg(cpus),
        QString("PartitionName=batch Nodes=%1 Default=YES MaxTime=INFINITE State=UP").arg(nodeName),
    };
    // The file is flushed and closed when it goes out of scope, before slurmctld is started on it.
    file.write((lines.join('\n') + '\n').toUtf8());
    return true;
}

// The controller answers and the node has registered as idle; polled, since Slurm announces neither.
bool LocalSlurm::waitForIdleNode()
{
    QDeadlineTimer deadline(hangCeilingMs);
    while (!deadline.hasExpired()) {
        // Checked on each round, so a daemon that has died is reported with its logs at once
        // instead of after the whole deadline.
        for (const auto& daemon : m_daemons)
            if (daemon->state() != QProcess::Running) {
                m_problem = daemon->program() + " ended\n" + logs();
                return false;
            }
        QString state;
        // -h drops the header and %t prints the short state. The match is exact, so "idle*", which
        // marks a node that does not respond, keeps the loop waiting.
        if (command("sinfo", {"-h", "-n", nodeName, "-o", "%t"}, &state) == 0 && state.trimmed() == QLatin1String("idle"))
            return true;
        QThread::msleep(200);
    }
    m_problem = "the node never became idle\n" + logs();
    return false;
}

QProcessEnvironment LocalSlurm::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("SLURM_CONF", m_folder + "/slurm.conf");
    return environment;
}

int LocalSlurm::command(const QString& program, const QStringList& arguments, QString* out, QString* err) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program, arguments);
    // Also false when the program could not be started, so -1 covers that as well as a timeout;
    // out and err then stay untouched.
    if (!process.waitForFinished(hangCeilingMs))
        return -1;
    if (out)
        *out = QString::fromUtf8(process.readAllStandardOutput());
    if (err)
        *err = QString::fromUtf8(process.readAllStandardError());
    // A crashed program has no exit code of its own, so it gives -1 too.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString LocalSlurm::logs() const
{
    QString text;
    for (const QString name : {"munged.out", "munge/munged.log", "slurmctld.out", "slurmctld.log", "slurmd.out", "slurmd.log"}) {
        // Logs of daemons that were not started yet do not exist and are skipped. Of the others
        // the last 4000 bytes are kept, where the reason for a failure usually stands.
        QFile log(m_folder + "/" + name);
        if (log.open(QIODevice::ReadOnly))
            text += "== " + name + "\n" + QString::fromUtf8(log.readAll().right(4000)) + "\n";
    }
    return text;
}
