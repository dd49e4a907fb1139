#pragma once

#include <memory>
#include <vector>

class TranscribeJob;

// The records a bulk request becomes, not yet in any store: the batch's virtual job and its file jobs.
struct BulkTranscriptionJobs {
    std::unique_ptr<TranscribeJob> batch;
    std::vector<std::unique_ptr<TranscribeJob>> files;
};
