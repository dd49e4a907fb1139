/*
 * Narrows the job list and arranges it for display. Each job is tested on its own against
 * category, search text and status, and those that pass keep their order. Grouping then gathers
 * them by batch id or own id and files the groups under local days. It sees only what it is given,
 * so a batch may show fewer members than it has.
 */
#include "ui/joblist/JobListFilter.h"

#include "model/TranscribeJob.h"

#include <QHash>

#include <algorithm>

bool JobListFilter::passes(const TranscribeJob& job) const
{
    return passesCategory(job) && passesSearch(job) && (!status || *status == job.jobStatus());
}

QList<TranscribeJob*> JobListFilter::listed(const QList<TranscribeJob*>& jobs) const
{
    QList<TranscribeJob*> result;
    for (TranscribeJob* job : jobs)
        if (passes(*job))
            result.append(job);
    return result;
}

bool JobListFilter::passesCategory(const TranscribeJob& job) const
{
    const bool inBatch = job.batchId().has_value();
    switch (category) {
    case JobListCategory::all:
        return true;
    case JobListCategory::files:
        return !inBatch && (job.type() == JobType::audio || job.type() == JobType::video);
    case JobListCategory::recordings:
        return !inBatch && (job.type() == JobType::recording || job.type() == JobType::app_recording);
    case JobListCategory::youtube:
        return !inBatch && (job.type() == JobType::youtube || job.type() == JobType::youtubeAudio);
    case JobListCategory::bulks:
        return job.isBatchVirtualJob() == true || inBatch;
    }
    return false;
}

bool JobListFilter::passesSearch(const TranscribeJob& job) const
{
    // Under bulks a virtual job passes whatever the search text, so a batch with a matching member
    // keeps its header.
    if (category == JobListCategory::bulks && job.isBatchVirtualJob() == true)
        return true;
    if (searchText.isEmpty())
        return true;
    if (job.title().contains(searchText, Qt::CaseInsensitive))
        return true;
    return job.desc() && job.desc()->contains(searchText, Qt::CaseInsensitive);
}

QList<JobDaySection> JobListFilter::groupByDay(const QList<TranscribeJob*>& listed)
{
    QHash<QString, TranscribeJob*> virtualJobs;
    QList<JobGroup> groups;
    QHash<QString, qsizetype> groupOfKey;
    for (TranscribeJob* job : listed) {
        if (job->isBatchVirtualJob() == true) {
            // Held aside by batch id, because a virtual job may come before or after its members
            // in the list.
            virtualJobs.insert(job->batchId().value_or(QString()), job);
            continue;
        }
        const QString key = job->batchId().value_or(job->id());
        auto found = groupOfKey.constFind(key);
        if (found == groupOfKey.cend()) {
            found = groupOfKey.insert(key, groups.size());
            // The key goes into batchId even for a single job, so the dereference in the next loop
            // always finds a value.
            groups.append(JobGroup{key, nullptr, {}});
        }
        groups[*found].jobs.append(job);
    }
    for (JobGroup& group : groups)
        group.virtualJob = virtualJobs.value(*group.batchId);
    // A virtual job with no listed member still gets a group, with an empty job list.
    for (auto it = virtualJobs.cbegin(); it != virtualJobs.cend(); ++it)
        if (!groupOfKey.contains(it.key()))
            groups.append(JobGroup{it.key(), it.value(), {}});

    QList<JobDaySection> sections;
    QHash<QDate, qsizetype> sectionOfDay;
    for (JobGroup& group : groups) {
        // The local day decides: 23:30 UTC on the 1st falls on the 2nd at UTC+2.
        const QDate day = group.groupDate().toLocalTime().date();
        auto found = sectionOfDay.constFind(day);
        if (found == sectionOfDay.cend()) {
            found = sectionOfDay.insert(day, sections.size());
            sections.append(JobDaySection{day, {}});
        }
        sections[*found].groups.append(std::move(group));
    }
    std::sort(sections.begin(), sections.end(), [](const JobDaySection& a, const JobDaySection& b) { return a.day > b.day; });
    // Stable, so groups with equal dates keep the order built above.
    for (JobDaySection& section : sections)
        std::stable_sort(section.groups.begin(), section.groups.end(),
                         [](const JobGroup& a, const JobGroup& b) { return a.groupDate() > b.groupDate(); });
    return sections;
}

QString JobListFilter::daySectionTitle(QDate day, QDate today)
{
    if (day == today)
        return QStringLiteral("Today");
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}
