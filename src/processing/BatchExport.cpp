/*
 * Exports the completed jobs one after another, each through its own exporter set up from the
 * shared options. For each job a free path is chosen, the data is made and then written, and the
 * result is noted in the Outcome. A job that fails is recorded and the run goes on with the next.
 */
#include "processing/BatchExport.h"

#include "model/Console.h"
#include "model/TranscribeJob.h"
#include "model/WholeFileWriter.h"
#include "processing/ExportFileNames.h"
#include "processing/TranscribeJobExportVM.h"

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
        exporter.setSrtSpeakerStyle(options.exportOptions.srtSpeakerStyle);
        exporter.setVttSpeakerStyle(options.exportOptions.vttSpeakerStyle);

        // A link, even one that leads nowhere, is someone's name: nothing is written through it.
        const auto isFree = [&](const QString& path) {
            // Free means neither present on disk nor written earlier in this run. The lambda reads
            // outcome by reference, so it sees the files added by the jobs before.
            return !WholeFileWriter::isTaken(path) && !outcome.writtenFiles.contains(path);
        };
        const QString path = ExportFileNames::firstUsablePath(folder, job->title(), options.format, isFree);
        const Result<QByteArray> data = exporter.exportData();
        // When the export itself failed, its error is passed on and no file is written. A set
        // Status means failure. The path of a failed job is not added to writtenFiles, so that
        // list does not keep it from a later job.
        const Status failed = data ? WholeFileWriter::write(path, data.value()) : Status(data.error());
        if (failed) {
            printLine("Failed to export job " + job->title() + ": " + failed->localizedDescription());
            outcome.failures.append({job->title(), failed->localizedDescription()});
        } else {
            outcome.writtenFiles.append(path);
        }
    }
    return outcome;
}
