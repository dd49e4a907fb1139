/*
 * Polls the folders of batch jobs that ask for it and turns new media files into queued jobs. Each
 * tick lists a folder, skips the files already processed, and makes a job only for a file whose
 * size is the same on two ticks in a row, so one still being copied is left to grow. The state
 * between ticks is kept by batch id and holds cleaned paths, so a path must pass through
 * QDir::cleanPath before it is compared.
 */
#include "pipeline/TranscribeJobAutoDetectVM.h"

#include "model/Bookmark.h"
#include "model/Console.h"
#include "model/ModeContextService.h"
#include "model/ModelContext.h"
#include "model/TranscribeJob.h"
#include "pipeline/JobListAccess.h"
#include "pipeline/MediaDuration.h"
#include "pipeline/MediaFileTypes.h"
#include "pipeline/WatchedFolderListing.h"

#include <QDir>
#include <QPointer>

TranscribeJobAutoDetectVM::TranscribeJobAutoDetectVM(JobListAccess& jobList, Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_jobList(jobList), m_scheduler(scheduler)
{
}

TranscribeJobAutoDetectVM::~TranscribeJobAutoDetectVM()
{
    // The timer's callback captures this object and must not run after it is gone.
    if (m_timer)
        m_scheduler.cancel(*m_timer);
}

void TranscribeJobAutoDetectVM::startAutoDetectTimer()
{
    printLine(QString("[AutoDetect] startAutoDetectTimer called. Current isRunning: ")
              + (isRunning() ? "true" : "false"));
    if (m_timer) {
        printLine("[AutoDetect] Timer already running, skipping start");
        return;
    }
    // Has to come before the timer: checked against an empty set, files that already have jobs
    // would look new.
    initializeProcessedFiles();
    m_timer = m_scheduler.repeat(interval, [this] { checkWatchedFolders(); });
    emit isRunningChanged();
    printLine("[AutoDetect] Timer started successfully with interval: 3.0s");
}

QList<TranscribeJob*> TranscribeJobAutoDetectVM::watchedBatches() const
{
    QList<TranscribeJob*> batches = m_jobList.jobs();
    // Flags that were never set count as false. The filter works on a copy, so the job list itself
    // stays whole.
    batches.removeIf([](const TranscribeJob* job) {
        return !job->isBatchVirtualJob().value_or(false) || !job->autoDetectNewFiles().value_or(false)
            || job->batchType() != BatchType::folder;
    });
    return batches;
}

// The files a batch's jobs already stand for, so that a restart makes no second job for them.
void TranscribeJobAutoDetectVM::initializeProcessedFiles()
{
    const QList<TranscribeJob*> jobs = m_jobList.jobs();
    for (const TranscribeJob* batch : watchedBatches()) {
        // Two missing ids compare equal, so a batch without one would claim the files of jobs that
        // belong to no batch.
        if (!batch->batchId())
            continue;
        QSet<QString> paths;
        for (const TranscribeJob* job : jobs) {
            // The batch's own entry has the same batch id, but its bookmark stands for the folder
            // and not for a file.
            if (job->batchId() != batch->batchId() || job->isBatchVirtualJob().value_or(false) || !job->bookmarkData())
                continue;
            if (const std::optional<QUrl> file = Bookmark::resolve(*job->bookmarkData()))
                paths.insert(QDir::cleanPath(file->toLocalFile()));
        }
        m_processedFiles.insert(batch->id(), paths);
    }
}

void TranscribeJobAutoDetectVM::checkWatchedFolders()
{
    for (TranscribeJob* batch : watchedBatches())
        scanWatchedFolder(*batch);
}

void TranscribeJobAutoDetectVM::scanWatchedFolder(TranscribeJob& batch)
{
    const QString folder = folderOf(batch);
    if (folder.isEmpty())
        return;
    const QFileInfoList files = WatchedFolderListing::listMediaFiles(folder);
    // A reference, so the paths inserted below are still there on the next tick.
    QSet<QString>& processed = m_processedFiles[batch.id()];
    // take() empties the entry and only files that are not ready yet are written back, so sizes of
    // vanished or finished files are forgotten.
    const QHash<QString, qint64> previousSizes = m_newFileSizes.take(batch.id());
    QHash<QString, qint64>& newFileSizes = m_newFileSizes[batch.id()];
    QSet<QString> detected;
    QStringList ready;
    for (const QFileInfo& file : files) {
        const QString path = QDir::cleanPath(file.filePath());
        detected.insert(path);
        if (processed.contains(path))
            continue;
        // A path not seen before gives -1, which no file size equals, so it waits at least one
        // tick. With sizes of 10, 25 and 25 MB on three ticks, the file is ready on the third.
        if (previousSizes.value(path, -1) == file.size())
            ready.append(path);
        else
            newFileSizes.insert(path, file.size());
    }
    // Done before the early return, so files still being copied and files that have disappeared
    // show up too.
    m_detectedFiles.insert(batch.id(), detected);
    emit detectedFilesChanged();
    if (ready.isEmpty())
        return;

    printLine(QString("[AutoDetect] Creating %1 new job(s) for virtual job: %2").arg(ready.size()).arg(batch.title()));
    const QDateTime now = m_scheduler.now();
    for (qsizetype i = 0; i < ready.size(); ++i) {
        // A millisecond apart, so the transcription queue takes them in file-name order.
        createJobForFile(ready[i], batch, now.addMSecs(i));
        processed.insert(ready[i]);
    }
    // The batch gets the same date as the first new job, as that one's offset is 0 ms.
    batch.setDateCreated(now);
    batch.setDateUpdated(now);
    m_jobList.saveContext();
}

// The batch's bookmark when it still resolves, else its folder path as written.
QString TranscribeJobAutoDetectVM::folderOf(const TranscribeJob& batch) const
{
    // Without a folder path the batch is not scanned, even if it has a bookmark.
    const QString path = batch.batchSourceFolderUrlStr().value_or(QString());
    if (path.isEmpty())
        return {};
    if (batch.bookmarkData())
        if (const std::optional<QUrl> folder = Bookmark::resolve(*batch.bookmarkData()))
            return folder->toLocalFile();
    return path;
}

void TranscribeJobAutoDetectVM::createJobForFile(const QString& path, TranscribeJob& batch, const QDateTime& created)
{
    const QString name = QFileInfo(path).fileName();
    const JobType type = MediaFileTypes::isVideo(path) ? JobType::video : JobType::audio;
    auto* job = new TranscribeJob(type, name, "Auto-detected from " + batch.title(), path);
    job->setUrl(QUrl::fromLocalFile(path));
    // The new job runs and exports as its batch is set at this moment, and the batch id ties the
    // two together.
    job->setModel(batch.model());
    job->setLanguage(batch.language());
    job->setProcessMode(batch.processMode());
    job->setJobStatus(JobStatus::queued);
    job->setBatchId(batch.batchId());
    job->setBatchType(batch.batchType());
    job->setAutoExport(batch.autoExport());
    job->setAutoExportFormat(batch.autoExportFormat());
    job->setAutoExportToSourcePath(batch.autoExportToSourcePath());
    job->setAutoExportFolderUrlStr(batch.autoExportFolderUrlStr());
    job->setVocabulary(batch.vocabulary());
    job->setDateCreated(created);
    job->setDateUpdated(created);
    // With this object as context, no length arrives once it is destroyed; readInto itself guards
    // against the job being deleted.
    MediaDuration::readInto(*job, path, this, [this] { m_jobList.saveContext(); });
    // The job is inserted and saved before it is listed, because prependJob expects one that is
    // already in the store.
    m_jobList.modelContext().insert(job);
    ModeContextService::saveContext(m_jobList.modelContext());
    m_jobList.prependJob(job);
    printLine("Auto-detected new file and created job: " + name + " for virtual job: " + batch.title());
}
