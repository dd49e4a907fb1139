/*
 * Turns search hits into a flat list in which each job's heading is followed by its hit lines.
 * show rebuilds the list under a model reset, and setCounts later fills in the headings' numbers
 * in place. A line without a hit is a heading, and data picks its answers by that. Lines hold
 * their job through a QPointer, so a job deleted after show reads as empty text until the list is
 * rebuilt.
 */
#include "ui/joblist/LibraryResultModel.h"

#include "model/TimeUtils.h"
#include "model/TranscribeJob.h"
#include "ui/jobpage/SearchMarking.h"

#include <algorithm>

namespace {

// A segment's line names its speaker; a job's title or description says which it is.
QString placeLabel(const LibrarySearch::Hit& hit)
{
    switch (hit.place) {
    case LibrarySearch::Place::title:
        return QStringLiteral("Title");
    case LibrarySearch::Place::description:
        return QStringLiteral("Description");
    case LibrarySearch::Place::segment:
        break;
    }
    return hit.speaker;
}

// A job's title and description come before its segments, which follow the transcript.
bool inTranscriptOrder(const LibrarySearch::Hit& one, const LibrarySearch::Hit& other)
{
    const bool oneSegment = one.place == LibrarySearch::Place::segment;
    const bool otherSegment = other.place == LibrarySearch::Place::segment;
    // Here just one of the two is a segment, and one comes first when that segment is the other.
    if (oneSegment != otherSegment)
        return otherSegment;
    // Two hits outside the segments count as equal, so the stable sort leaves them in the order
    // they arrived; segments starting at 12.0 and 30.5 go in that order.
    return oneSegment && one.start < other.start;
}

} // namespace

LibraryResultModel::LibraryResultModel(QObject* parent) : QAbstractListModel(parent) {}

int LibraryResultModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is one of its lines, and those have no children.
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant LibraryResultModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size())
        return {};
    const Line& line = m_lines[index.row()];
    TranscribeJob* job = line.job;
    switch (role) {
    case kindRole:
        return line.hit ? QStringLiteral("hit") : QStringLiteral("job");
    case titleRole:
        return job ? job->title() : QString();
    case dateRole:
        return job ? TimeUtils::formatDate(job->dateCreated()) : QString();
    case engineRole:
        return job ? job->model().value_or(QString()) : QString();
    case countRole:
        // A count of -1 means not counted yet and shows nothing, whereas a counted 0 shows "0
        // matches".
        return line.count < 0 ? QString() : line.count == 1 ? QStringLiteral("1 match") : QString("%1 matches").arg(line.count);
    case markedTextRole:
        return line.hit ? SearchMarking::markedHtml(line.hit->text, line.hit->marks, m_markText) : QString();
    case textRole:
        return line.hit ? line.hit->text : QString();
    case timeRole:
        return line.hit && line.hit->place == LibrarySearch::Place::segment
            ? formatSegmentTime(false, float(line.hit->start))
            : QString();
    case speakerRole:
        return line.hit ? placeLabel(*line.hit) : QString();
    case jobIdRole:
        return job ? job->id() : QString();
    case segmentIdRole:
        return line.hit ? line.hit->segmentId : QString();
    }
    return {};
}

QHash<int, QByteArray> LibraryResultModel::roleNames() const
{
    return {{kindRole, "kind"},         {titleRole, "title"},       {dateRole, "date"},
            {engineRole, "engine"},     {countRole, "count"},       {markedTextRole, "markedText"}, {textRole, "text"},
            {timeRole, "time"},         {speakerRole, "speaker"},   {jobIdRole, "jobId"},
            {segmentIdRole, "segmentId"}};
}

void LibraryResultModel::show(const QList<LibrarySearch::Hit>& hits, const QHash<QString, TranscribeJob*>& jobs)
{
    // QHash keeps no order, so this list records the jobs as they first appear in the hits, which
    // preserves the search's ranking. Hits of jobs B, A, B give heading B with two hits, then
    // heading A with one.
    QList<QString> order;
    QHash<QString, QList<LibrarySearch::Hit>> byJob;
    for (const LibrarySearch::Hit& hit : hits) {
        if (!jobs.contains(hit.jobId))
            continue;
        if (!byJob.contains(hit.jobId))
            order.append(hit.jobId);
        byJob[hit.jobId].append(hit);
    }
    for (QList<LibrarySearch::Hit>& jobHits : byJob)
        std::stable_sort(jobHits.begin(), jobHits.end(), inTranscriptOrder);
    beginResetModel();
    m_lines.clear();
    for (const QString& jobId : order) {
        // The count is left at its default of -1, so the heading shows no number until setCounts
        // runs.
        m_lines.append({jobs.value(jobId), std::nullopt});
        for (const LibrarySearch::Hit& hit : byJob.value(jobId))
            m_lines.append({jobs.value(jobId), hit});
    }
    endResetModel();
}

void LibraryResultModel::setCounts(const QHash<QString, int>& perJob)
{
    for (int row = 0; row < m_lines.size(); ++row) {
        Line& line = m_lines[row];
        if (line.hit || !line.job)
            continue;
        // A heading whose job is missing from the counts gets 0. Only countRole is announced, so
        // the view need not fetch the line's other roles again.
        line.count = perJob.value(line.job->id(), 0);
        emit dataChanged(index(row), index(row), {countRole});
    }
}

void LibraryResultModel::clear()
{
    beginResetModel();
    m_lines.clear();
    endResetModel();
}

QString LibraryResultModel::segmentIdAt(int row) const
{
    return isHit(row) ? m_lines[row].hit->segmentId : QString();
}

QString LibraryResultModel::foundWordsAt(int row) const
{
    // isHit must come first: it checks both the row's range and that a hit is there before the hit
    // is dereferenced.
    if (!isHit(row) || m_lines[row].hit->marks.isEmpty())
        return {};
    const LibrarySearch::Hit& hit = *m_lines[row].hit;
    // A mark is a start and a length: in "say hello twice" the mark (4, 5) gives "hello".
    return hit.text.mid(hit.marks.first().first, hit.marks.first().second);
}

TranscribeJob* LibraryResultModel::jobAt(int row) const
{
    return row >= 0 && row < m_lines.size() ? m_lines[row].job.data() : nullptr;
}

bool LibraryResultModel::isHit(int row) const
{
    return row >= 0 && row < m_lines.size() && m_lines[row].hit.has_value();
}
