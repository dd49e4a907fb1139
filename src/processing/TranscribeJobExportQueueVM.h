#pragma once

#include "model/ExportFormat.h"
#include "model/Result.h"
#include "model/Scheduler.h"
#include "processing/ExportFileLedger.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class IdleSleepInhibitor;
class ModelContext;
class TranscribeJob;

// Writes the files of jobs that the pipeline left "exporting" and moves them to "completed" or "failed".
// Every 2 s it picks the exporting jobs not yet being exported, oldest first, marks them at once and
// exports them one after another; while it has work it keeps the system from idle sleep.
class TranscribeJobExportQueueVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)

public:
    // The queue's view of the job list: every job it may look at.
    using JobSource = std::function<QList<TranscribeJob*>()>;
    static constexpr std::chrono::milliseconds interval{2000};

    TranscribeJobExportQueueVM(JobSource jobs, ModelContext& modelContext, Scheduler& scheduler,
                               IdleSleepInhibitor& inhibitor, QObject* parent = nullptr);
    ~TranscribeJobExportQueueVM() override;

    bool isRunning() const { return m_timer.has_value(); }
    // The ids of the jobs picked and not yet finished.
    QSet<QString> currentlyExporting() const { return m_currentlyExporting; }

    // Starts the tick once; later calls do nothing.
    void startExportTimer();
    // One tick.
    void processExportQueue();

    // The folder of the source media, or the chosen folder (a path or a "file:" URL); none when unknown.
    static std::optional<QString> exportDirectory(const TranscribeJob& job);
    // Names from a comma-separated list, matched without regard to case; "Text" when none matches.
    static QList<ExportFormat> parseExportFormats(const QString& list);
    // Writes one format into the folder, named after the job's title. It replaces only a file that this
    // job wrote there and nobody changed since; any other file of that name keeps it, and the export
    // takes the next free " (2)", " (3)"... name.
    Status exportJobFormat(TranscribeJob& job, ExportFormat format, const QString& folder);

signals:
    void isRunningChanged();

private:
    void exportNext();
    void exportJob(TranscribeJob& job);
    QString exportPath(const TranscribeJob& job, ExportFormat format, const QString& folder) const;
    void saveContext();
    void updateSleepAssertion(bool hasWork);

    JobSource m_jobs;
    ModelContext& m_modelContext;
    Scheduler& m_scheduler;
    IdleSleepInhibitor& m_inhibitor;
    std::optional<Scheduler::TaskId> m_timer;
    std::optional<Scheduler::TaskId> m_nextExport;
    ExportFileLedger m_ledger;
    QSet<QString> m_currentlyExporting;
    // Picked jobs in export order, with their ids in case a job is deleted while it waits.
    QList<std::pair<QString, QPointer<TranscribeJob>>> m_waiting;
};
