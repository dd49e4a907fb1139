/*
 * Creates the job's segment record from a closed segment, then one word record for each of its
 * words; without a job nothing is written.
 */
#include "engines/runners/TranscriptRecords.h"

#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"

void TranscriptRecords::write(TranscribeJob* job, const SottovoxSegmenter::Segment& closed)
{
    if (!job)
        return;
    auto* segment = new TranscribeSegment(closed.text, job, closed.start, closed.end, closed.duration(), closed.position);
    job->appendToOrderedSegmentsCache(segment);
    for (const SottovoxSegmenter::Word& pending : closed.words) {
        auto* word = new TranscribeWord(segment, pending.start, pending.end, pending.word, pending.probability,
                                        pending.position);
        // The record takes over the pending word's id, so both share one identity.
        word->setId(pending.id);
    }
}
