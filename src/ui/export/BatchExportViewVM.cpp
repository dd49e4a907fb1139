/*
 * Runs a batch export with the sheet's settings. exportAll() marks the run as busy and schedules
 * exportAllJobs(), which hands the jobs still alive to BatchExport and turns each failure into a
 * line of the error text. Jobs are held through QPointer, so one deleted while the sheet is open
 * drops out of the rows and of the run.
 */
#include "ui/export/BatchExportViewVM.h"

#include "model/TranscribeJob.h"
#include "processing/BatchExport.h"
#include "ui/export/ExportSettingsVM.h"

#include <chrono>

using namespace std::chrono_literals;

BatchExportViewVM::BatchExportViewVM(const QList<TranscribeJob*>& jobs, Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_scheduler(scheduler), m_settings(new ExportSettingsVM(ExportChoices::batch(), this))
{
    for (TranscribeJob* job : jobs) {
        m_jobs.append(job);
        connect(job, &TranscribeJob::changed, this, &BatchExportViewVM::jobRowsChanged);
        // QPointers are cleared before destroyed() is emitted, so rows read on this signal already
        // lack the job.
        connect(job, &QObject::destroyed, this, &BatchExportViewVM::jobRowsChanged);
    }
}

BatchExportViewVM::~BatchExportViewVM()
{
    // The scheduled task captures this, so a run still waiting must not outlive the object.
    if (m_run)
        m_scheduler.cancel(*m_run);
}

QString BatchExportViewVM::title() const
{
    return QStringLiteral("Batch Export %1 Transcripts").arg(m_jobs.size());
}

QVariantList BatchExportViewVM::jobRows() const
{
    QVariantList rows;
    for (const QPointer<TranscribeJob>& job : m_jobs)
        if (job)
            rows.append(QVariantMap{{"title", job->title()}, {"skipped", job->jobStatus() != JobStatus::completed}});
    return rows;
}

void BatchExportViewVM::exportAll(const QUrl& folder)
{
    if (m_isExporting || !folder.isLocalFile())
        return;
    setExportError({});
    setExporting(true);
    const QString path = folder.toLocalFile();
    m_run = m_scheduler.schedule(0ms, [this, path] {
        // The task has started, so its id is dropped and the destructor won't cancel it later.
        m_run.reset();
        exportAllJobs(path);
    });
}

void BatchExportViewVM::exportAllJobs(const QString& folder)
{
    QList<TranscribeJob*> jobs;
    for (const QPointer<TranscribeJob>& job : std::as_const(m_jobs))
        if (job)
            jobs.append(job);
    // Read when the run starts, so a setting changed just after exportAll() still counts.
    const ExportChoices& choices = m_settings->choices();
    const BatchExport::Outcome outcome =
        BatchExport::exportAllJobs(jobs, {choices.format, choices.options, choices.showFavOnly}, folder);

    QStringList failures;
    for (const BatchExport::Failure& failure : outcome.failures)
        failures.append("Failed to export job " + failure.title + ": " + failure.reason);
    setExportError(failures.join(u'\n'));
    // Switched off before finished(), so its handlers see the run as over.
    setExporting(false);
    if (failures.isEmpty())
        emit finished();
}

void BatchExportViewVM::setExporting(bool exporting)
{
    if (exporting == m_isExporting)
        return;
    m_isExporting = exporting;
    emit isExportingChanged();
}

void BatchExportViewVM::setExportError(const QString& error)
{
    if (error == m_exportError)
        return;
    m_exportError = error;
    emit exportErrorChanged();
}
