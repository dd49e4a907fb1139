#include "pipeline/ProcessTermination.h"

#include <QPointer>
#include <QProcess>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

void ProcessTermination::terminateThenKill(QProcess* process, Scheduler& scheduler, std::function<void()> ended)
{
    process->disconnect();
    process->setParent(nullptr);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        if (ended)
            ended();
        return;
    }
    QObject::connect(process, &QProcess::finished, process, [process, ended = std::move(ended)] {
        process->deleteLater();
        if (ended)
            ended();
    });
    process->terminate();
    const QPointer<QProcess> guarded(process);
    scheduler.schedule(gracePeriod, [guarded] {
        if (guarded)
            guarded->kill();
    });
}

void ProcessTermination::terminateThenKillNow(QProcess& process)
{
    process.disconnect();
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (process.waitForFinished(int(gracePeriod.count())))
        return;
    process.kill();
    process.waitForFinished(-1);
}

void ProcessTermination::endWithParent(QProcess& process)
{
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec: only async-signal-safe calls. A parent that died before
    // the signal was armed is caught by the parent id having changed.
    process.setChildProcessModifier([parent] {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(127);
    });
}
