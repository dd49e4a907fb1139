/*
 * Turns a confirmed bulk request into stored jobs. The jobs are built first, then given a batch id
 * that no listed job has, and only then saved and listed one by one. Reading a file job's length
 * starts once that job is stored, and the list is saved again through a callback.
 */
#include "ui/intake/BulkHandOff.h"

#include "model/ModelContext.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "pipeline/BulkTranscriptionRequest.h"
#include "pipeline/JobListAccess.h"
#include "pipeline/MediaDuration.h"

QString BulkHandOff::uniqueBatchId(const QString& stamp, const QSet<QString>& taken)
{
    // With "S" and "S-2" taken, n stops at 3 and the id is "S-3".
    QString id = stamp;
    for (int n = 2; taken.contains(id); ++n)
        id = stamp + QLatin1Char('-') + QString::number(n);
    return id;
}

QList<TranscribeJob*> BulkHandOff::create(const BulkTranscriptionConfig& config, const QDateTime& confirmedAt,
                                          JobListAccess& jobList, const SystemSettingVM& settings, QObject* context)
{
    BulkTranscriptionJobs made = BulkTranscriptionRequest::makeJobs(config, confirmedAt, settings.translateEngine());
    QSet<QString> taken;
    for (const TranscribeJob* job : jobList.jobs())
        if (job->batchId())
            taken.insert(*job->batchId());
    // Two confirmations within one second would otherwise merge into one batch.
    const QString stamp = BulkTranscriptionRequest::batchTimestamp(confirmedAt);
    const QString id = uniqueBatchId(stamp, taken);
    // The batch and its files belong together through this id, so all of them change at once.
    if (id != stamp) {
        made.batch->setBatchId(id);
        made.batch->setTitle(QStringLiteral("Bulk Export - ") + id);
        for (const auto& file : made.files)
            file->setBatchId(id);
    }

    QList<TranscribeJob*> created;
    const auto store = [&](std::unique_ptr<TranscribeJob> owned) {
        // The unique_ptr gives up the job here; from now on the raw pointer is what the store, the
        // list and the result share.
        TranscribeJob* job = owned.release();
        jobList.modelContext().insert(job);
        jobList.saveContext();
        jobList.prependJob(job);
        created.append(job);
        return job;
    };
    store(std::move(made.batch));
    for (auto& file : made.files) {
        TranscribeJob* job = store(std::move(file));
        MediaDuration::readInto(*job, job->urlStr(), context, [&jobList] { jobList.saveContext(); });
    }
    return created;
}
