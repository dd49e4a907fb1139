#pragma once

#include <QList>

class ModelContext;
class TranscribeJob;

// What the intake queues need of the job list: its jobs, the store they live in, its save, and a place at
// the front of the list for the jobs they add.
class JobListAccess {
public:
    virtual ~JobListAccess() = default;

    virtual QList<TranscribeJob*> jobs() const = 0;
    virtual ModelContext& modelContext() const = 0;
    // Saves the list's store; a failure is printed as "Failed to save context: " with the error.
    virtual void saveContext() = 0;
    // Puts a job that is already in the store at index 0 of the list.
    virtual void prependJob(TranscribeJob* job) = 0;
};
