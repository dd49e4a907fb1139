/*
 * Fetches the stored jobs, looks up the one with the given id and hands the window's list back
 * through setJobs with that job added.
 */
#include "pipeline/StoredJobs.h"

#include "model/TranscribeJob.h"
#include "model/TranscribeJobService.h"
#include "pipeline/TranscribeJobListVM.h"

#include <algorithm>

namespace StoredJobs {

void list(TranscribeJobListVM& jobs, const QString& id)
{
    const QList<TranscribeJob*> stored = TranscribeJobService::fetchJobs(jobs.modelContext());
    const auto found = std::find_if(stored.cbegin(), stored.cend(), [&](const TranscribeJob* job) { return job->id() == id; });
    QList<TranscribeJob*> listed = jobs.jobs();
    if (found == stored.cend() || listed.contains(*found))
        return;
    TranscribeJob* job = *found;
    // The list runs newest first: a job from 10:30 goes between those from 11:00 and 10:00, and
    // ahead of one with the same time.
    const auto later = std::find_if(listed.begin(), listed.end(),
                                    [job](const TranscribeJob* other) { return other->dateCreated() <= job->dateCreated(); });
    listed.insert(later, job);
    jobs.setJobs(listed);
}

} // namespace StoredJobs
