/*
 * Serves the flattened lines to the view as a Qt list model read by role name. setRows swaps in
 * all lines in one reset and indexes which lines show each job; jobChanged uses that index to
 * repaint only those lines, and a new selection repaints only the selected role. Reads that need
 * no job are answered first, and the rest go by line kind to the job or the batch texts. Values
 * are read from the jobs at each call, so the job pointers must stay valid until the next setRows.
 */
#include "ui/joblist/JobRowModel.h"

#include "model/Scheduler.h"
#include "model/TimeUtils.h"
#include "model/TranscribeJob.h"
#include "ui/joblist/BatchHeaderTexts.h"
#include "ui/joblist/JobListFilter.h"
#include "platform/AppIconLookup.h"
#include "ui/joblist/JobRowTexts.h"

#include <QUrl>

namespace {

// Only application recordings show their application's icon.
QUrl appIcon(const TranscribeJob& job)
{
    if (job.type() != JobType::app_recording)
        return {};
    const std::optional<QString> icon = AppIconLookup::iconForName(job.appName().value_or(QString()));
    // An application without a known icon gives an empty URL.
    return icon ? QUrl::fromLocalFile(*icon) : QUrl();
}

} // namespace

JobRowModel::JobRowModel(Scheduler& scheduler, QObject* parent) : QAbstractListModel(parent), m_scheduler(scheduler)
{
}

int JobRowModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a line has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QHash<int, QByteArray> JobRowModel::roleNames() const
{
    // These names are what the view binds to; a role left out here cannot be read by name.
    return {
        {kindRole, "kind"},
        {jobRole, "job"},
        {dayTitleRole, "dayTitle"},
        {groupKeyRole, "groupKey"},
        {expandedRole, "expanded"},
        {indentedRole, "indented"},
        {selectedRole, "selected"},
        {titleRole, "title"},
        {statusRole, "status"},
        {typeSymbolRole, "typeSymbol"},
        {typeNameRole, "typeName"},
        {badgeTextRole, "badgeText"},
        {statusNameRole, "statusName"},
        {badgeColorRole, "badgeColor"},
        {durationTextRole, "durationText"},
        {dateTextRole, "dateText"},
        {detailTextRole, "detailText"},
        {descRole, "desc"},
        {hasDescRole, "hasDesc"},
        {isFolderRole, "isFolder"},
        {showsAutoExportRole, "showsAutoExport"},
        {exportDestinationRole, "exportDestination"},
        {exportFormatsRole, "exportFormats"},
        {showsAutoDetectRole, "showsAutoDetect"},
        {statusCountsRole, "statusCounts"},
        {folderPathRole, "folderPath"},
        {hasSourceFileRole, "hasSourceFile"},
        {sourceUrlRole, "sourceUrl"},
        {hasSegmentsRole, "hasSegments"},
        {appIconRole, "appIcon"},
    };
}

QVariant JobRowModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const JobRow& row = m_rows.at(index.row());
    switch (role) {
    case kindRole:
        return int(row.kind);
    case jobRole:
        // Passed as a plain QObject pointer, null on lines without a job.
        return QVariant::fromValue<QObject*>(row.job);
    case dayTitleRole:
        // The clock is read at each call, so the same line can change from "Today" to "Yesterday"
        // when it is read again after midnight.
        return row.kind == JobRowKind::dayHeader
            ? JobListFilter::daySectionTitle(row.day, m_scheduler.now().toLocalTime().date()) : QString();
    case groupKeyRole:
        return row.group.groupKey();
    case expandedRole:
        return m_expanded.contains(row.group.groupKey());
    case indentedRole:
        return row.indented;
    default:
        break;
    }
    // Lines without a job have answered all they can; both functions below dereference job data.
    if (!row.job)
        return {};
    return row.kind == JobRowKind::batchHeader ? batchData(row, role) : jobData(row, role);
}

QVariant JobRowModel::jobData(const JobRow& row, int role) const
{
    const TranscribeJob& job = *row.job;
    switch (role) {
    case selectedRole:
        return m_selected.contains(job.id());
    case titleRole:
        return job.title();
    case statusRole:
        return rawValue(job.jobStatus());
    case typeSymbolRole:
        return JobRowTexts::typeSymbol(job.type());
    case appIconRole:
        return appIcon(job);
    case typeNameRole:
        // An application's name, where the job has one, takes the place of the type name.
        return job.appName().value_or(JobRowTexts::typeName(job.type()));
    case badgeTextRole:
        return JobRowTexts::badgeText(job.jobStatus());
    case statusNameRole:
        return JobRowTexts::statusName(job.jobStatus());
    case badgeColorRole:
        return JobRowTexts::statusColor(job.jobStatus());
    case durationTextRole:
        return JobRowTexts::durationText(job);
    case dateTextRole:
        return TimeUtils::formatDate(job.dateCreated(), m_scheduler.now());
    case detailTextRole:
        return JobRowTexts::detailText(job);
    case descRole:
        return job.desc().value_or(QString());
    case hasDescRole:
        // Tells an unset description from an empty one, which the role above returns alike.
        return job.desc().has_value();
    case hasSourceFileRole:
        return job.url().has_value();
    case sourceUrlRole:
        // Unset and empty differ: an empty link still offers the menu item.
        return job.sourceUrl() ? QVariant(*job.sourceUrl()) : QVariant();
    case hasSegmentsRole:
        return !job.segments().isEmpty();
    default:
        // Roles that only batch headers answer end here with an invalid value.
        return {};
    }
}

QVariant JobRowModel::batchData(const JobRow& row, int role) const
{
    const JobGroup& group = row.group;
    switch (role) {
    case titleRole:
        return BatchHeaderTexts::title(group);
    case isFolderRole:
        return BatchHeaderTexts::isFolder(group);
    case showsAutoExportRole:
        return BatchHeaderTexts::showsAutoExport(group);
    case exportDestinationRole:
        return BatchHeaderTexts::exportDestination(group);
    case exportFormatsRole:
        return BatchHeaderTexts::exportFormats(group);
    case showsAutoDetectRole:
        return BatchHeaderTexts::showsAutoDetect(group);
    case statusCountsRole:
        return BatchHeaderTexts::statusCounts(group);
    case folderPathRole:
        return BatchHeaderTexts::folderPath(group);
    case dateTextRole:
        return TimeUtils::formatDate(group.virtualJob->dateCreated(), m_scheduler.now());
    default:
        return {};
    }
}

void JobRowModel::setRows(QList<JobRow> rows, const QSet<QString>& expandedBatchIds)
{
    // The reset must open before the lines change, so that views drop the indexes they hold.
    beginResetModel();
    m_rows = std::move(rows);
    m_expanded = expandedBatchIds;
    // Line numbers hold for one set of lines only; old entries would repaint the wrong ones.
    m_linesOfJob.clear();
    for (int i = 0; i < m_rows.size(); ++i) {
        const JobRow& row = m_rows.at(i);
        if (row.job)
            m_linesOfJob[row.job].append(i);
        if (row.kind == JobRowKind::batchHeader)
            for (TranscribeJob* member : row.group.jobs)
                m_linesOfJob[member].append(i);
    }
    endResetModel();
}

void JobRowModel::setSelectedJobIds(const QSet<QString>& ids)
{
    if (ids == m_selected)
        return;
    m_selected = ids;
    // No difference is worked out, so the whole range is reported, but for one role. An empty
    // model has no first or last line to name.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {selectedRole});
}

void JobRowModel::jobChanged(TranscribeJob* job)
{
    // A job on no line gives an empty list and no signal. Naming no roles makes the view read all
    // of them again.
    for (int line : m_linesOfJob.value(job))
        emit dataChanged(index(line), index(line));
}
