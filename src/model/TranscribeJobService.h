#pragma once

#include <QList>

class ModelContext;
class TranscribeJob;

// The job list's two store operations: every job newest first, and deleting one job with its files.
class TranscribeJobService {
public:
    // An empty list when the fetch fails (the failure is logged).
    static QList<TranscribeJob*> fetchJobs(ModelContext& context);
    // Deletes the job's converted audio, its media file when asked, and the record with its segments,
    // words and speakers. Every failure ends in a log line.
    static void deleteJobs(ModelContext& context, TranscribeJob* job, bool deleteSourceFile);

private:
    static void deleteSourceFile(const TranscribeJob& job);
};
