/*
 * Turns one confirmed request into job records and returns them without storing them. makeJobs
 * takes the timestamp once and uses it as the id that ties the file jobs to their batch job. It
 * fills in the batch first, then builds a job for each listed file, and passes both kinds through
 * applyChoices so their model, language and export settings cannot differ.
 */
#include "pipeline/BulkTranscriptionRequest.h"

#include "model/ExportFormat.h"
#include "model/FileUtils.h"
#include "model/SottovoxModel.h"
#include "model/TranscribeJob.h"

#include <QFileInfo>
#include <QStringList>

QString BulkTranscriptionRequest::exportFormatsText(const BulkTranscriptionConfig::ExportFormats& formats)
{
    // A format reaches the jobs only through its row here: a new flag without a row would be
    // ignored silently.
    const std::pair<bool, ExportFormat> flags[] = {
        {formats.plainText, ExportFormat::plainText}, {formats.pdf, ExportFormat::pdf},
        {formats.csv, ExportFormat::csv},             {formats.markdown, ExportFormat::markdown},
        {formats.srt, ExportFormat::srt},             {formats.vtt, ExportFormat::vtt},
        {formats.json, ExportFormat::json},           {formats.docx, ExportFormat::docx},
    };
    QStringList names;
    for (const auto& [set, format] : flags)
        if (set)
            names.append(rawValue(format));
    return names.join(',');
}

QString BulkTranscriptionRequest::batchTimestamp(const QDateTime& confirmedAt)
{
    // A confirmation at 14:07:09 on 5 March 2024 local time gives "20240305140709". Converting
    // first makes the text the same whether the moment came in as UTC or as local time.
    return confirmedAt.toLocalTime().toString("yyyyMMddHHmmss");
}

BulkTranscriptionJobs BulkTranscriptionRequest::makeJobs(const BulkTranscriptionConfig& config,
                                                         const QDateTime& confirmedAt, TranslateEngine translateEngine)
{
    const QString stamp = batchTimestamp(confirmedAt);
    BulkTranscriptionJobs jobs;
    jobs.batch = std::make_unique<TranscribeJob>(JobType::bulk_export, "Bulk Export - " + stamp, "", "");
    TranscribeJob& batch = *jobs.batch;
    batch.setIsBatchVirtualJob(true);
    batch.setBatchId(stamp);
    batch.setJobStatus(JobStatus::pending);
    batch.setBatchType(config.folder ? BatchType::folder : BatchType::files);
    if (config.folder) {
        batch.setBatchSourceFolderUrlStr(config.folder->toLocalFile());
        batch.setAutoDetectNewFiles(config.autoDetectNewFiles);
        batch.setUrl(*config.folder);
    }
    batch.setDateCreated(confirmedAt);
    batch.setDateUpdated(confirmedAt);
    applyChoices(batch, config);

    // The batch goes back alone here, even if config.files has entries, so a watched folder's
    // files are not added twice.
    if (config.folder && config.autoDetectNewFiles)
        return jobs;
    for (qsizetype i = 0; i < config.files.size(); ++i) {
        const QUrl& file = config.files[i];
        const QString path = file.toLocalFile();
        auto job = std::make_unique<TranscribeJob>(FileUtils::jobTypeForFile(file), QFileInfo(path).fileName(), "", path);
        job->setUrl(file);
        job->setBatchId(stamp);
        // File jobs start as queued while their batch job is pending.
        job->setJobStatus(JobStatus::queued);
        job->setTranslateEngine(translateEngine);
        // A millisecond apart, so the transcription queue takes them in list order.
        job->setDateCreated(confirmedAt.addMSecs(i + 1));
        // With a confirmation at 12:00:00.000 the first file gets 12:00:00.001 and the third
        // 12:00:00.003, all later than the batch's own date.
        job->setDateUpdated(confirmedAt.addMSecs(i + 1));
        applyChoices(*job, config);
        jobs.files.push_back(std::move(job));
    }
    return jobs;
}

// The job start looks a job's model up by the row's display name, so that is what the jobs keep.
void BulkTranscriptionRequest::applyChoices(TranscribeJob& job, const BulkTranscriptionConfig& config)
{
    job.setModel(config.model ? std::optional<QString>(config.model->name()) : std::nullopt);
    job.setLanguage(config.language.id);
    job.setAutoExport(true);
    job.setAutoExportFormat(exportFormatsText(config.exportFormats));
    job.setVocabulary(config.vocabulary);
    // Exactly one destination applies: with a custom folder this is false and the folder is set
    // below; without one, exports go to the source path.
    job.setAutoExportToSourcePath(!config.exportLocation.customFolder.has_value());
    if (config.exportLocation.customFolder)
        job.setAutoExportFolderUrlStr(config.exportLocation.customFolder->toLocalFile());
}
