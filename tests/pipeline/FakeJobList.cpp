/*
 * Puts added jobs into both the store and the list, while prependJob() touches the list alone.
 */
#include "FakeJobList.h"

#include "model/ModeContextService.h"
#include "model/ModelContext.h"
#include "model/TranscribeJob.h"

void FakeJobList::saveContext()
{
    ModeContextService::saveContext(m_context);
}

TranscribeJob* FakeJobList::add(TranscribeJob* job)
{
    m_context.insert(job);
    m_jobs.append(job);
    return job;
}
