#pragma once

#include "pipeline/JobListAccess.h"

#include <QList>

// The job list as the intake queues see it, over a real store: a plain list the test fills and reads.
class FakeJobList : public JobListAccess {
public:
    explicit FakeJobList(ModelContext& context) : m_context(context) {}

    QList<TranscribeJob*> jobs() const override { return m_jobs; }
    ModelContext& modelContext() const override { return m_context; }
    void saveContext() override;
    void prependJob(TranscribeJob* job) override { m_jobs.prepend(job); }

    // Inserts job into the store and puts it at the end of the list.
    TranscribeJob* add(TranscribeJob* job);
    // Takes the job out of the list only, as the job list does before the store deletion.
    void removeFromList(TranscribeJob* job) { m_jobs.removeAll(job); }

private:
    ModelContext& m_context;
    QList<TranscribeJob*> m_jobs;
};
