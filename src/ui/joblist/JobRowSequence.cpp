/*
 * Turns day sections into the view's flat line list in one pass, appending to a single list in
 * display order. build writes the day headers and single jobs itself and hands a group with a
 * virtual job to appendBatch, which writes into the same list.
 */
#include "ui/joblist/JobRowSequence.h"

#include "model/TranscribeJob.h"

#include <algorithm>

// A day with one single job and one collapsed batch gives five lines: day header, job, divider,
// batch header, divider. A group with neither a virtual job nor jobs adds no line, though its day
// header stays.
QList<JobRow> JobRowSequence::build(const QList<JobDaySection>& sections, const QSet<QString>& expandedBatchIds)
{
    QList<JobRow> rows;
    for (const JobDaySection& section : sections) {
        rows.append(JobRow{JobRowKind::dayHeader, section.day, {}, nullptr, false});
        for (const JobGroup& group : section.groups) {
            if (group.virtualJob) {
                appendBatch(rows, group, expandedBatchIds.contains(group.groupKey()));
            } else if (!group.jobs.isEmpty()) {
                // A group without its virtual job draws its first job only: normally the one job outside any batch.
                rows.append(JobRow{JobRowKind::job, section.day, group, group.jobs.first(), false});
                rows.append(JobRow{JobRowKind::divider, section.day, {}, nullptr, false});
            }
        }
    }
    return rows;
}

void JobRowSequence::appendBatch(QList<JobRow>& rows, const JobGroup& group, bool expanded)
{
    rows.append(JobRow{JobRowKind::batchHeader, {}, group, group.virtualJob, false});
    if (expanded) {
        QList<TranscribeJob*> members = group.jobs;
        // Sorts a copy, so the group's own order is untouched; the sort is stable, so members
        // created at the same moment keep that order.
        std::stable_sort(members.begin(), members.end(), [](const TranscribeJob* a, const TranscribeJob* b) {
            return a->dateCreated() > b->dateCreated();
        });
        const TranscribeJob* lastListed = group.jobs.isEmpty() ? nullptr : group.jobs.last();
        for (TranscribeJob* member : members) {
            rows.append(JobRow{JobRowKind::member, {}, group, member, false});
            if (member != lastListed)
                rows.append(JobRow{JobRowKind::divider, {}, {}, nullptr, true});
        }
    }
    rows.append(JobRow{JobRowKind::divider, {}, {}, nullptr, false});
}
