#pragma once

#include "model/Scheduler.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class IdleSleepInhibitor;
class JobListAccess;
class SystemSettingVM;
class TranscribeJob;
class YouTubeDownloadYTDLPVM;

// Turns web-video jobs ("downloading", a link in sourceUrl) into queued media jobs. Every 2 s it starts the
// oldest waiting job's download when none is active, mirrors each download's progress and error text, and
// on success points the job at its file. While downloads remain it keeps the system from idle sleep.
// A job that is deleted or leaves "downloading" has its download stopped and its files removed, and a late
// outcome never touches it.
class TranscribeJobDownloadingVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)

public:
    static constexpr std::chrono::milliseconds interval{2000};
    static constexpr int maxConcurrentDownloads = 1;

    TranscribeJobDownloadingVM(JobListAccess& jobList, SystemSettingVM& systemSettingVM, Scheduler& scheduler,
                               IdleSleepInhibitor& inhibitor, QObject* parent = nullptr);
    ~TranscribeJobDownloadingVM() override;

    bool isRunning() const { return m_timer.has_value(); }
    // Last progress fraction of each active download, by job id.
    QHash<QString, double> downloadProgress() const { return m_downloadProgress; }
    // Last error text of each job's downloader, by job id; kept after a failure.
    QHash<QString, QString> downloadErrors() const { return m_downloadErrors; }
    // The downloader of each job whose download is under way, by job id.
    QHash<QString, YouTubeDownloadYTDLPVM*> activeDownloads() const { return m_activeDownloads; }
    Q_INVOKABLE YouTubeDownloadYTDLPVM* activeDownload(const QString& jobId) const;

    // Starts the tick once; later calls do nothing.
    void startDownloadTimer();
    // One tick.
    void processDownloadQueue();

signals:
    void isRunningChanged();
    void downloadProgressChanged();
    void downloadErrorsChanged();
    void activeDownloadsChanged();

private:
    void startDownload(TranscribeJob& job);
    void downloaderChanged(const QString& jobId, const QPointer<TranscribeJob>& job,
                           const QPointer<YouTubeDownloadYTDLPVM>& downloader);
    void handleDownloadCompleted(TranscribeJob& job, const QUrl& file);
    void handleDownloadFailed(TranscribeJob& job, const QString& text);
    bool isWaitingForDownload(const TranscribeJob& job) const;
    // Forgets the job's download, stopping its tool when it still runs; keepError keeps its last error text.
    void dropDownload(const QString& jobId, bool keepError);
    void updateSleepAssertion(bool hasWork);

    JobListAccess& m_jobList;
    SystemSettingVM& m_systemSettingVM;
    Scheduler& m_scheduler;
    IdleSleepInhibitor& m_inhibitor;
    std::optional<Scheduler::TaskId> m_timer;
    QHash<QString, double> m_downloadProgress;
    QHash<QString, QString> m_downloadErrors;
    QHash<QString, YouTubeDownloadYTDLPVM*> m_activeDownloads;
};
