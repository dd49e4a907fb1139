/*
 * Runs web downloads from a repeating tick and from the signals of the downloaders it starts. The
 * tick compares the jobs whose status is downloading with m_activeDownloads, drops downloads whose
 * job has gone or moved on, and gives a free slot to startDownload. Each downloader reports back
 * through downloaderChanged, which leads to handleDownloadCompleted or handleDownloadFailed. Both
 * finish in dropDownload, the one place where an entry leaves m_activeDownloads. Progress, errors
 * and downloaders are kept in separate hashes that share the job id as key.
 */
#include "pipeline/TranscribeJobDownloadingVM.h"

#include "model/Console.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "pipeline/JobListAccess.h"
#include "pipeline/MediaDuration.h"
#include "pipeline/YouTubeDownloadYTDLPVM.h"
#include "platform/IdleSleepInhibitor.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

TranscribeJobDownloadingVM::TranscribeJobDownloadingVM(JobListAccess& jobList, SystemSettingVM& systemSettingVM,
                                                       Scheduler& scheduler, IdleSleepInhibitor& inhibitor,
                                                       QObject* parent)
    : QObject(parent), m_jobList(jobList), m_systemSettingVM(systemSettingVM), m_scheduler(scheduler),
      m_inhibitor(inhibitor)
{
}

// The scheduled callback captures a bare this, so it has to be cancelled before the object goes.
// Downloaders still active are children of this object and are deleted with it.
TranscribeJobDownloadingVM::~TranscribeJobDownloadingVM()
{
    if (m_timer)
        m_scheduler.cancel(*m_timer);
}

YouTubeDownloadYTDLPVM* TranscribeJobDownloadingVM::activeDownload(const QString& jobId) const
{
    // Null when the job has no download under way.
    return m_activeDownloads.value(jobId);
}

void TranscribeJobDownloadingVM::startDownloadTimer()
{
    if (m_timer)
        return;
    m_timer = m_scheduler.repeat(interval, [this] { processDownloadQueue(); });
    emit isRunningChanged();
}

void TranscribeJobDownloadingVM::processDownloadQueue()
{
    QList<TranscribeJob*> downloading = m_jobList.jobs();
    downloading.removeIf([](const TranscribeJob* job) { return job->jobStatus() != JobStatus::downloading; });
    std::stable_sort(downloading.begin(), downloading.end(), [](const TranscribeJob* a, const TranscribeJob* b) {
        return a->dateCreated() < b->dateCreated();
    });

    QSet<QString> downloadingIds;
    for (const TranscribeJob* job : downloading)
        downloadingIds.insert(job->id());
    // keys() returns a copy, so dropDownload may remove entries from the hash while the loop runs.
    for (const QString& jobId : m_activeDownloads.keys())
        if (!downloadingIds.contains(jobId))
            dropDownload(jobId, false);

    // Comes before the loop because the loop can return early. A job still waiting counts as work,
    // and after the last download ends the release follows on the next tick.
    updateSleepAssertion(!m_activeDownloads.isEmpty() || !downloading.isEmpty());
    // With a limit of 1, one active download gives 1 - 1 = 0 and nothing starts; with none active,
    // the oldest job takes the slot.
    int freeSlots = maxConcurrentDownloads - int(m_activeDownloads.size());
    for (TranscribeJob* job : downloading) {
        if (freeSlots <= 0)
            return;
        if (m_activeDownloads.contains(job->id()))
            continue;
        // The slot is spent even if startDownload fails at once for want of a link, so the next
        // job then waits for the following tick.
        --freeSlots;
        startDownload(*job);
    }
}

void TranscribeJobDownloadingVM::startDownload(TranscribeJob& job)
{
    const QString link = job.sourceUrl().value_or(QString());
    if (link.isEmpty())
        return handleDownloadFailed(job, "Missing source URL");

    const QString jobId = job.id();
    auto* downloader = new YouTubeDownloadYTDLPVM(&m_systemSettingVM, m_scheduler, this);
    m_activeDownloads.insert(jobId, downloader);
    m_downloadProgress.insert(jobId, 0.0);
    m_downloadErrors.remove(jobId);
    emit activeDownloadsChanged();
    emit downloadProgressChanged();
    emit downloadErrorsChanged();

    // Delivered in a later turn, so each handler sees the downloader's settled state.
    const QPointer<TranscribeJob> guardedJob(&job);
    // A queued call can arrive after the job or the downloader was deleted; the guarded pointers
    // then read as null instead of dangling.
    const QPointer<YouTubeDownloadYTDLPVM> guardedDownloader(downloader);
    connect(
        downloader, &YouTubeDownloadYTDLPVM::stateChanged, this,
        [this, jobId, guardedJob, guardedDownloader] { downloaderChanged(jobId, guardedJob, guardedDownloader); },
        Qt::QueuedConnection);

    const DownloadType type = job.type() == JobType::youtubeAudio ? DownloadType::audio : DownloadType::video;
    // Comes last, once the downloader is registered and connected, so that a state change emitted
    // during this call is not missed.
    downloader->download(link, type, m_systemSettingVM.useSystemInstalledTools());
}

void TranscribeJobDownloadingVM::downloaderChanged(const QString& jobId, const QPointer<TranscribeJob>& job,
                                                   const QPointer<YouTubeDownloadYTDLPVM>& downloader)
{
    // A call queued before a drop is still delivered. Comparing pointers, not just ids, also
    // rejects one from an earlier download of the same job after a new one has started.
    if (!downloader || m_activeDownloads.value(jobId) != downloader.data())
        return;
    if (!job)
        return dropDownload(jobId, false);

    m_downloadProgress.insert(jobId, downloader->progress());
    emit downloadProgressChanged();
    if (const std::optional<QString> error = downloader->errorMessage()) {
        m_downloadErrors.insert(jobId, *error);
        emit downloadErrorsChanged();
    }
    // The file is checked before isDownloading(), since a finished download is no longer running
    // either and would otherwise be recorded as failed. Error text alone fails nothing while the
    // tool still runs.
    if (const std::optional<QUrl> file = downloader->downloadedFileURL())
        return handleDownloadCompleted(*job, *file);
    if (!downloader->isDownloading())
        handleDownloadFailed(*job, downloader->errorMessage().value_or("Download failed"));
}

void TranscribeJobDownloadingVM::handleDownloadCompleted(TranscribeJob& job, const QUrl& file)
{
    const QString jobId = job.id();
    if (!isWaitingForDownload(job))
        return dropDownload(jobId, false);

    // The file is the job's now; a download dropped before this point is removed with its folder.
    if (YouTubeDownloadYTDLPVM* downloader = m_activeDownloads.value(jobId))
        downloader->keepDownload();
    const QString path = file.toLocalFile();
    job.setUrl(file);
    job.setUrlStr(path);
    // From here the job no longer matches the downloading filter, and the transcription queue,
    // which looks for queued jobs, can pick it up.
    job.setJobStatus(JobStatus::queued);
    job.setDateUpdated(m_scheduler.now());
    job.setTitle(QFileInfo(path).fileName());
    MediaDuration::readInto(job, path, this, [this] { m_jobList.saveContext(); });
    m_jobList.saveContext();
    dropDownload(jobId, false);
    printLine("Download completed for job " + jobId + ": " + path);
}

void TranscribeJobDownloadingVM::handleDownloadFailed(TranscribeJob& job, const QString& text)
{
    const QString jobId = job.id();
    if (!isWaitingForDownload(job))
        return dropDownload(jobId, false);

    // The reason first, so whatever shows the failed state reads it at once.
    job.setErrorMsg(text);
    job.setJobStatus(JobStatus::failed);
    job.setDateUpdated(m_scheduler.now());
    m_jobList.saveContext();
    // Keeps the error text for display; startDownload clears it when the job is tried again. For a
    // missing link no downloader was registered, so there is nothing to stop.
    dropDownload(jobId, true);
    printLine("Download failed for job " + jobId + ": " + text);
}

// A job that was deleted or moved on while its download ran is left as it is.
bool TranscribeJobDownloadingVM::isWaitingForDownload(const TranscribeJob& job) const
{
    return job.jobStatus() == JobStatus::downloading && m_jobList.jobs().contains(&job);
}

void TranscribeJobDownloadingVM::dropDownload(const QString& jobId, bool keepError)
{
    if (YouTubeDownloadYTDLPVM* downloader = m_activeDownloads.take(jobId)) {
        // Disconnecting before stop() keeps a state change caused by the stop from being reported
        // as an outcome. The entry has already left the hash, so calls queued earlier fail the
        // check in downloaderChanged.
        downloader->disconnect(this);
        downloader->stop();
        downloader->deleteLater();
        emit activeDownloadsChanged();
    }
    if (m_downloadProgress.remove(jobId))
        emit downloadProgressChanged();
    if (!keepError && m_downloadErrors.remove(jobId))
        emit downloadErrorsChanged();
}

// The inhibitor answers later and logs a failure itself, once; it tries again when the bus changes.
void TranscribeJobDownloadingVM::updateSleepAssertion(bool hasWork)
{
    // isWanted() tells whether a request was already made, so repeated ticks with work do not ask
    // again.
    if (hasWork && !m_inhibitor.isWanted())
        m_inhibitor.acquire(QStringLiteral("Downloading audio/video files"));
    else if (!hasWork && m_inhibitor.isWanted())
        m_inhibitor.release();
}
