// The application's side of a reflow, stopped for good once the reflow has started and another edit
// (a note typed meanwhile) has been saved, so that a test can kill it at that moment:
//   reflow_crash_child STORE SECRETS JOB-ID
// Prints "reflowing" when it is ready to be killed.
#include "model/ModeContextService.h"
#include "model/ModelContext.h"
#include "model/SecretFileStore.h"
#include "model/TranscribeJob.h"
#include "processing/SubtitleReflowVM.h"
#include "ui/sidepanel/ReflowSheetVM.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    Result<std::unique_ptr<ModelContext>> opened = ModelContext::open(
        QString::fromLocal8Bit(argv[1]), std::make_shared<SecretFileStore>(QString::fromLocal8Bit(argv[2])));
    if (!opened)
        return 1;
    ModelContext& context = *opened.value();
    Result<QList<TranscribeJob*>> jobs = context.fetchJobs();
    TranscribeJob* job = nullptr;
    for (TranscribeJob* candidate : jobs ? jobs.value() : QList<TranscribeJob*>())
        if (candidate->id() == QString::fromLocal8Bit(argv[3]))
            job = candidate;
    if (!job)
        return 1;
    SubtitleReflowVM reflow(context, job);
    SidePanelServices services;
    services.job = job;
    services.reflowVM = &reflow;
    services.context = &context;
    ReflowSheetVM sheet(services);
    sheet.setModeIndex(1);
    sheet.setLimit(3);
    sheet.confirm();
    job->setNotes(QStringLiteral("typed during the reflow"));
    ModeContextService::saveContext(context);
    std::puts("reflowing");
    std::fflush(stdout);
    for (;;)
        QThread::sleep(60);
}
