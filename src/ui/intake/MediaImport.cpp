/*
 * Works in two separate steps: select sorts URLs into media and refusals, and importFiles turns
 * URLs into stored jobs. importFiles does not call select; it makes its own check of each path and
 * records a refusal on the job as a failure instead of dropping the file. A caller who wants
 * unsuitable files named and left out therefore runs select first and passes on only its media.
 */
#include "ui/intake/MediaImport.h"

#include "model/FileUtils.h"
#include "model/ModelContext.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "pipeline/JobListAccess.h"
#include "pipeline/MediaDuration.h"

#include <QFileInfo>
#include <QMimeDatabase>

JobStatus MediaImport::importStatus(std::optional<bool> autoStartTranscribeOnImport, qsizetype count)
{
    if (autoStartTranscribeOnImport.value_or(true))
        return JobStatus::queued;
    return count == 1 ? JobStatus::pending : JobStatus::queued;
}

namespace {

// Why the file at url is no media to import; none for an audio or video file. The type is read last,
// since reading a pipe's content would wait for a writer.
std::optional<QString> refusalReason(const QUrl& url, const QMimeDatabase& types)
{
    if (!url.isLocalFile())
        return QStringLiteral("only files on this computer can be imported");
    const QFileInfo info(url.toLocalFile());
    // QFileInfo follows symbolic links, so a link whose target is gone is reported here as not
    // existing.
    if (!info.exists())
        return QStringLiteral("the file does not exist");
    // Tested before isFile, which is false for a folder too; otherwise a folder would get the
    // message about pipes and devices.
    if (info.isDir())
        return QStringLiteral("it is a folder (Bulk Transcription transcribes the media in a folder)");
    if (!info.isFile())
        return QStringLiteral("it is not a regular file but a pipe, socket or device");
    const QMimeType type = types.mimeTypeForFile(info);
    if (type.name().startsWith(QLatin1String("audio/")) || type.name().startsWith(QLatin1String("video/")))
        return std::nullopt;
    return QStringLiteral("it is not an audio or video file (%1)").arg(type.comment());
}

// A local file is named by its last path component alone; any other URL is shown whole, as it has
// no local path to take a name from.
QString displayName(const QUrl& url)
{
    return url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.toDisplayString();
}

} // namespace

MediaImport::Selection MediaImport::select(const QList<QUrl>& urls)
{
    const QMimeDatabase types;
    Selection selection;
    for (const QUrl& url : urls) {
        if (const std::optional<QString> reason = refusalReason(url, types))
            selection.refused.append(displayName(url) + QStringLiteral(": ") + *reason);
        else
            selection.media.append(url);
    }
    return selection;
}

QString MediaImport::refusalText(const QStringList& refused)
{
    // One refusal stays on the heading's line, as in "Not imported: a.txt: the file does not
    // exist". Two give "2 items not imported:" with each on a line of its own below.
    if (refused.isEmpty())
        return {};
    const QString heading = refused.size() == 1 ? QStringLiteral("Not imported: ")
                                                : QStringLiteral("%1 items not imported:\n").arg(refused.size());
    return heading + refused.join(QLatin1Char('\n'));
}

QList<TranscribeJob*> MediaImport::importFiles(const QList<QUrl>& urls, JobListAccess& jobList,
                                               const SystemSettingVM& settings, QObject* context)
{
    // Decided once from the size of the whole list, including files that turn out to be refused
    // below. With the setting off, one good and one bad file count as two, so the good one is
    // queued rather than left pending.
    const JobStatus status = importStatus(settings.autoStartTranscribeOnImport(), urls.size());
    QList<TranscribeJob*> created;
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        auto* job = new TranscribeJob(FileUtils::jobTypeForFile(url), url.fileName(), QString(), path);
        job->setUrl(url);
        job->setTranslateEngine(settings.translateEngine());
        const std::optional<QString> refused = FileUtils::notRegularFileReason(path);
        job->setJobStatus(refused ? JobStatus::failed : status);
        job->setErrorMsg(refused);
        // The job is stored and saved before the list receives it. As each goes to the front,
        // files a, b, c end up listed as c, b, a.
        jobList.modelContext().insert(job);
        jobList.saveContext();
        jobList.prependJob(job);
        // The length arrives after the save above, so the callback saves again. It holds jobList
        // by reference, so jobList must stay alive for as long as a read can still finish.
        if (!refused)
            MediaDuration::readInto(*job, path, context, [&jobList] { jobList.saveContext(); });
        created.append(job);
    }
    return created;
}
