/*
 * Works out a group's sorting date and its key from the jobs it points to.
 */
#include "ui/joblist/JobGroup.h"

#include "model/TranscribeJob.h"

QDateTime JobGroup::groupDate() const
{
    if (virtualJob)
        return virtualJob->dateCreated();
    QDateTime newest;
    for (const TranscribeJob* job : jobs)
        if (!newest.isValid() || job->dateCreated() > newest)
            newest = job->dateCreated();
    // The epoch stands in when there is no date to compare.
    return newest.isValid() ? newest : QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

QString JobGroup::groupKey() const
{
    if (batchId)
        return *batchId;
    return jobs.isEmpty() ? QString() : jobs.first()->id();
}
