#pragma once

#include "model/Scheduler.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <optional>

class ExportSettingsVM;
class TranscribeJob;

// State of one presentation of the batch export sheet: the given jobs, the shared settings column
// (starting with milliseconds and speakers on) and the run that writes one file per completed job
// into a chosen folder. Names already taken get " (2)", " (3)"..., so nothing is overwritten.
// A run without failures ends with finished(), which closes the sheet; failures keep it open
// with one line per failed job in exportError.
class BatchExportViewVM : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("ui/export/ExportSettingsVM.h")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QVariantList jobRows READ jobRows NOTIFY jobRowsChanged)
    Q_PROPERTY(ExportSettingsVM* settings READ settings CONSTANT)
    Q_PROPERTY(bool isExporting READ isExporting NOTIFY isExportingChanged)
    Q_PROPERTY(QString exportError READ exportError NOTIFY exportErrorChanged)

public:
    BatchExportViewVM(const QList<TranscribeJob*>& jobs, Scheduler& scheduler, QObject* parent = nullptr);
    ~BatchExportViewVM() override;

    // "Batch Export 3 Transcripts", counting every given job, finished or not.
    QString title() const;
    // One row per job still there, in the given order: its "title" and whether the run "skipped" it
    // (every status but completed). Rows follow the jobs' changes.
    QVariantList jobRows() const;
    ExportSettingsVM* settings() const { return m_settings; }
    bool isExporting() const { return m_isExporting; }
    QString exportError() const { return m_exportError; }

    // Starts a run into the chosen folder: isExporting goes on now, the files are written on the next
    // turn of the event loop, so the sheet can show that it is busy. No folder starts nothing.
    Q_INVOKABLE void exportAll(const QUrl& folder);
    // The run itself, job by job in the given order, each decided by its status when reached.
    void exportAllJobs(const QString& folder);

signals:
    void jobRowsChanged();
    void isExportingChanged();
    void exportErrorChanged();
    void finished();

private:
    void setExporting(bool exporting);
    void setExportError(const QString& error);

    QList<QPointer<TranscribeJob>> m_jobs;
    Scheduler& m_scheduler;
    ExportSettingsVM* m_settings;
    bool m_isExporting = false;
    QString m_exportError;
    std::optional<Scheduler::TaskId> m_run;
};
