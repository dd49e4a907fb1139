#pragma once

#include "model/Scheduler.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>

class JobListAccess;
class TranscribeJob;

// Watches the source folders of folder batches that asked for it (isBatchVirtualJob, autoDetectNewFiles,
// batchType "folder"). Every 3 s it lists the media files under each such folder and makes a queued job,
// carrying the batch's settings, for every file it has not handled yet. A file is taken once its size has
// stayed the same from one scan to the next, so a file still being copied in waits for a later scan.
// The handled files are kept in memory and rebuilt at start from the batches' existing jobs.
class TranscribeJobAutoDetectVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)

public:
    static constexpr std::chrono::milliseconds interval{3000};

    TranscribeJobAutoDetectVM(JobListAccess& jobList, Scheduler& scheduler, QObject* parent = nullptr);
    ~TranscribeJobAutoDetectVM() override;

    bool isRunning() const { return m_timer.has_value(); }
    // The media files found under each watched folder by its last scan, by batch (virtual job) id.
    QHash<QString, QSet<QString>> detectedFiles() const { return m_detectedFiles; }

    // Rebuilds the handled files and starts the tick once; later calls only say so.
    void startAutoDetectTimer();
    // One tick: scans every watched batch in list order.
    void checkWatchedFolders();

signals:
    void isRunningChanged();
    void detectedFilesChanged();

private:
    QList<TranscribeJob*> watchedBatches() const;
    void initializeProcessedFiles();
    void scanWatchedFolder(TranscribeJob& batch);
    QString folderOf(const TranscribeJob& batch) const;
    void createJobForFile(const QString& path, TranscribeJob& batch, const QDateTime& created);

    JobListAccess& m_jobList;
    Scheduler& m_scheduler;
    std::optional<Scheduler::TaskId> m_timer;
    QHash<QString, QSet<QString>> m_detectedFiles;
    // Paths already handled for each batch; they never get a second job in this process.
    QHash<QString, QSet<QString>> m_processedFiles;
    // Size of each new file at the batch's last scan, for files not taken yet.
    QHash<QString, QHash<QString, qint64>> m_newFileSizes;
};
