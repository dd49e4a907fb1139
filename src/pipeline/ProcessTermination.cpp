#include "pipeline/ProcessTermination.h"

#include <QPointer>
#include <QProcess>

void ProcessTermination::terminateThenKill(QProcess* process, Scheduler& scheduler)
{
    process->disconnect();
    process->setParent(nullptr);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->terminate();
    const QPointer<QProcess> guarded(process);
    scheduler.schedule(gracePeriod, [guarded] {
        if (guarded)
            guarded->kill();
    });
}
