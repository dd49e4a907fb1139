/*
 * Turns a job group into the texts and counts of its header, reading the group afresh on each call
 * and storing nothing. The batch's source, export and detection details come from the virtual job,
 * which may be absent, so it is tested before it is read. The status counts come from the listed
 * jobs alone and work without a virtual job.
 */
#include "ui/joblist/BatchHeaderTexts.h"

#include "model/BatchType.h"
#include "model/TranscribeJob.h"
#include "ui/joblist/HomePath.h"
#include "ui/joblist/JobRowTexts.h"

#include <QUrl>
#include <QVariantMap>

namespace {

// A stored folder path as a local path, or empty when it does not parse.
QString localPath(const std::optional<QString>& stored)
{
    if (!stored)
        return {};
    const QUrl url = stored->contains(QLatin1String("://")) ? QUrl(*stored) : QUrl::fromLocalFile(*stored);
    return url.isValid() && url.isLocalFile() ? url.toLocalFile() : QString();
}

} // namespace

bool BatchHeaderTexts::isFolder(const JobGroup& group)
{
    // A true result also guarantees that the virtual job exists; showsAutoDetect and folderPath
    // rely on that when they dereference it.
    return group.virtualJob && group.virtualJob->batchType() == BatchType::folder;
}

QString BatchHeaderTexts::title(const JobGroup& group)
{
    if (!group.virtualJob)
        return QStringLiteral("Bulk Transcription Batch");
    if (!isFolder(group))
        return group.virtualJob->title();
    const std::optional<QString> folder = group.virtualJob->batchSourceFolderUrlStr();
    return folder ? HomePath::abbreviate(*folder) : QStringLiteral("Unknown");
}

bool BatchHeaderTexts::showsAutoExport(const JobGroup& group)
{
    return group.virtualJob && group.virtualJob->autoExport() == true;
}

QString BatchHeaderTexts::exportDestination(const JobGroup& group)
{
    if (!group.virtualJob)
        return {};
    // Exporting to the source wins over an export folder that is stored as well.
    if (group.virtualJob->autoExportToSourcePath() == true)
        return QStringLiteral("Export to source folder");
    const QString folder = localPath(group.virtualJob->autoExportFolderUrlStr());
    return folder.isEmpty() ? QString() : HomePath::abbreviate(folder);
}

QString BatchHeaderTexts::exportFormats(const JobGroup& group)
{
    if (!group.virtualJob || !group.virtualJob->autoExportFormat())
        return {};
    // A stored "srt,txt" is shown as "(SRT,TXT)".
    return QLatin1Char('(') + group.virtualJob->autoExportFormat()->toUpper() + QLatin1Char(')');
}

bool BatchHeaderTexts::showsAutoDetect(const JobGroup& group)
{
    return isFolder(group) && group.virtualJob->autoDetectNewFiles() == true;
}

QVariantList BatchHeaderTexts::statusCounts(const JobGroup& group)
{
    QVariantList counts;
    // Walking the status table rather than the jobs fixes the order of the entries whatever order
    // the jobs are in. Jobs that are failed, queued and failed give one entry for failed with
    // count 2 and one for queued with count 1; statuses with no job are left out.
    for (const auto& [status, raw] : RawEnumTraits<JobStatus>::table) {
        const auto count = std::count_if(group.jobs.cbegin(), group.jobs.cend(),
                                         [status](const TranscribeJob* job) { return job->jobStatus() == status; });
        if (count > 0)
            counts.append(QVariantMap{{QStringLiteral("status"), QString::fromLatin1(raw)},
                                      {QStringLiteral("color"), JobRowTexts::statusColor(status)},
                                      {QStringLiteral("count"), int(count)}});
    }
    return counts;
}

QString BatchHeaderTexts::folderPath(const JobGroup& group)
{
    return isFolder(group) ? localPath(group.virtualJob->batchSourceFolderUrlStr()) : QString();
}
