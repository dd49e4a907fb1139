#include "ui/intake/MediaImport.h"

#include "model/FileUtils.h"
#include "model/ModelContext.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "pipeline/JobListAccess.h"
#include "pipeline/MediaDuration.h"

#include <QFileInfo>
#include <QMimeDatabase>

JobStatus MediaImport::importStatus(std::optional<bool> autoStartTranscribeOnImport, qsizetype count)
{
    if (autoStartTranscribeOnImport.value_or(true))
        return JobStatus::queued;
    return count == 1 ? JobStatus::pending : JobStatus::queued;
}

QList<QUrl> MediaImport::mediaUrls(const QList<QUrl>& dropped)
{
    const QMimeDatabase types;
    QList<QUrl> media;
    for (const QUrl& url : dropped) {
        if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile())
            continue;
        const QString type = types.mimeTypeForFile(url.toLocalFile()).name();
        if (type.startsWith(QLatin1String("audio/")) || type.startsWith(QLatin1String("video/")))
            media.append(url);
    }
    return media;
}

QList<TranscribeJob*> MediaImport::importFiles(const QList<QUrl>& urls, JobListAccess& jobList,
                                               const SystemSettingVM& settings, QObject* context)
{
    const JobStatus status = importStatus(settings.autoStartTranscribeOnImport(), urls.size());
    QList<TranscribeJob*> created;
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        auto* job = new TranscribeJob(FileUtils::jobTypeForFile(url), url.fileName(), QString(), path);
        job->setUrl(url);
        job->setTranslateEngine(settings.translateEngine());
        const std::optional<QString> refused = FileUtils::notRegularFileReason(path);
        job->setJobStatus(refused ? JobStatus::failed : status);
        job->setErrorMsg(refused);
        jobList.modelContext().insert(job);
        jobList.saveContext();
        jobList.prependJob(job);
        if (!refused)
            MediaDuration::readInto(*job, path, context, [&jobList] { jobList.saveContext(); });
        created.append(job);
    }
    return created;
}
