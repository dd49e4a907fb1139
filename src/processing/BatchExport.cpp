#include "processing/BatchExport.h"

#include "model/Console.h"
#include "model/TranscribeJob.h"
#include "processing/ExportFileNames.h"
#include "processing/ExportFileWriter.h"
#include "processing/TranscribeJobExportVM.h"

#include <QDir>
#include <QFileInfo>

BatchExport::Outcome BatchExport::exportAllJobs(const QList<TranscribeJob*>& jobs, const Options& options,
                                                const QString& folder)
{
    Outcome outcome;
    for (TranscribeJob* job : jobs) {
        if (job->jobStatus() != JobStatus::completed) {
            outcome.skippedTitles.append(job->title());
            continue;
        }
        TranscribeJobExportVM exporter(job);
        exporter.setSelectedFormat(options.format);
        exporter.setTextExportMode(options.exportOptions.textExportMode);
        exporter.setShowTimestamps(options.exportOptions.showTimestamps);
        exporter.setShowMilliseconds(options.exportOptions.showMilliseconds);
        exporter.setShowSpeakers(options.exportOptions.showSpeakers);
        exporter.setShowFavOnly(options.showFavOnly);
        exporter.setLanguageExportMode(options.exportOptions.languageExportMode);

        const QString path = QDir(folder).filePath(freeFileName(folder, job->title(), options.format, outcome.writtenFiles));
        const Result<QByteArray> data = exporter.exportData();
        const Status failed = data ? ExportFileWriter::write(path, data.value()) : Status(data.error());
        if (failed) {
            printLine("Failed to export job " + job->title() + ": " + failed->localizedDescription());
            outcome.failures.append({job->title(), failed->localizedDescription()});
        } else {
            outcome.writtenFiles.append(path);
        }
    }
    return outcome;
}

QString BatchExport::freeFileName(const QString& folder, const QString& title, ExportFormat format,
                                  const QStringList& taken)
{
    const QDir dir(folder);
    QString candidate = ExportFileNames::fileName(title, format);
    for (int copy = 2; QFileInfo::exists(dir.filePath(candidate)) || taken.contains(dir.filePath(candidate)); ++copy)
        candidate = ExportFileNames::fileName(title, format, copy);
    return candidate;
}
