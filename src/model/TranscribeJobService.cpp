/*
 * Reads the jobs from the store and deletes a job together with its files, logging failures
 * instead of handing them to the caller. Deletion takes the media file first when asked, then the
 * converted audio and its part leftovers, and finally the record, followed by a save. A file that
 * cannot be removed is logged and does not keep the record from going.
 */
#include "model/TranscribeJobService.h"

#include "model/Console.h"
#include "model/FileUtils.h"
#include "model/ModeContextService.h"
#include "model/ModelContext.h"
#include "model/PartFile.h"
#include "model/TranscribeJob.h"

#include <QFile>

QList<TranscribeJob*> TranscribeJobService::fetchJobs(ModelContext& context)
{
    Result<QList<TranscribeJob*>> jobs = context.fetchJobs();
    if (!jobs) {
        printLine("Failed to fetch jobs: " + jobs.error().description);
        return {};
    }
    return jobs.value();
}

void TranscribeJobService::deleteJobs(ModelContext& context, TranscribeJob* job, bool deleteSourceFile)
{
    if (deleteSourceFile)
        TranscribeJobService::deleteSourceFile(*job);
    Result<QString> audioFolder = FileUtils::appSupportSubdirectory("audio");
    // Without the folder the audio path cannot be built, so the record stays in the store.
    if (!audioFolder) {
        printLine("Failed to delete jobs: " + audioFolder.error().description);
        return;
    }
    QFile audio(audioFolder.value() + "/" + job->id() + "-audio.wav");
    if (audio.exists()) {
        if (audio.remove())
            printLine("Audio file deleted " + QUrl::fromLocalFile(audio.fileName()).toString());
        else
            printLine("Failed to delete audio file: " + audio.errorString());
    }
    // A conversion killed with the program leaves its part behind.
    PartFile::removeLeftovers(audioFolder.value(), job->id() + "-audio.wav");
    // Last, because the steps above still read the job's id and url.
    context.remove(job);
    ModeContextService::saveContext(context);
}

void TranscribeJobService::deleteSourceFile(const TranscribeJob& job)
{
    const std::optional<QUrl> url = job.url();
    if (!url)
        return;
    // A URL that is not a local file gives an empty path, so the exists() test below ends the call
    // quietly.
    QFile media(url->toLocalFile());
    if (!media.exists())
        return;
    if (media.remove())
        printLine("Associated file deleted: " + media.fileName());
    else
        printLine("Failed to delete associated file: " + media.errorString());
}
