/*
 * Stores a finished recording as a job before showing it in the list, then has its duration read
 * from the file, with a second save when that calls back.
 */
#include "app/RecordingJobs.h"

#include "model/ModelContext.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "pipeline/JobListAccess.h"
#include "pipeline/MediaDuration.h"

#include <QFileInfo>
#include <QUrl>

TranscribeJob* RecordingJobs::add(JobListAccess& jobList, const SystemSettingVM& settings, const QString& path,
                                  JobType type, const std::optional<QString>& appName, QObject* context)
{
    auto* job = new TranscribeJob(type, QFileInfo(path).fileName(), QString(), path);
    job->setUrl(QUrl::fromLocalFile(path));
    job->setTranslateEngine(settings.translateEngine());
    if (appName)
        job->setAppName(*appName);
    // An unset preference counts as off, so the job then starts as pending.
    job->setJobStatus(settings.autoTranscribeAfterRecording().value_or(false) ? JobStatus::queued : JobStatus::pending);
    jobList.modelContext().insert(job);
    jobList.saveContext();
    jobList.prependJob(job);
    // The callback holds jobList by reference, so the list must outlive the read.
    MediaDuration::readInto(*job, path, context, [&jobList] { jobList.saveContext(); });
    return job;
}
