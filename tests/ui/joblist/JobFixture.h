/*
 * Makes transcription jobs for the job list tests and hands out plain pointers that stay valid as
 * long as the fixture lives. Batches and members are tied together only by an equal batch id, so
 * either can be added without the other and in either order.
 */
#pragma once

#include "model/JobStatus.h"
#include "model/JobType.h"
#include "model/TranscribeJob.h"

#include <QDateTime>
#include <QList>

#include <memory>
#include <vector>

// Jobs that no store holds, made with just the fields the list reads; the fixture owns them.
class JobFixture {
public:
    TranscribeJob* add(JobType type, const QString& title, JobStatus status, const QDateTime& created)
    {
        // When the vector grows it moves the unique_ptrs, not the jobs, so pointers returned
        // earlier stay good.
        m_jobs.push_back(std::make_unique<TranscribeJob>(type, title, QString(), QString()));
        TranscribeJob* job = m_jobs.back().get();
        job->setJobStatus(status);
        job->setDateCreated(created);
        return job;
    }

    TranscribeJob* addBatch(const QString& batchId, const QDateTime& created)
    {
        TranscribeJob* batch = add(JobType::bulk_export, "Bulk Export - " + batchId, JobStatus::pending, created);
        batch->setIsBatchVirtualJob(true);
        batch->setBatchId(batchId);
        return batch;
    }

    TranscribeJob* addMember(const QString& batchId, const QString& title, JobStatus status, const QDateTime& created)
    {
        TranscribeJob* member = add(JobType::audio, title, status, created);
        member->setBatchId(batchId);
        return member;
    }

    // Newest first, as the job list keeps them.
    QList<TranscribeJob*> newestFirst() const
    {
        QList<TranscribeJob*> jobs;
        for (const auto& job : m_jobs)
            jobs.append(job.get());
        // The sort is stable, so jobs with equal dates keep the order in which they were added.
        std::stable_sort(jobs.begin(), jobs.end(),
                         [](TranscribeJob* a, TranscribeJob* b) { return a->dateCreated() > b->dateCreated(); });
        return jobs;
    }

private:
    std::vector<std::unique_ptr<TranscribeJob>> m_jobs;
};
