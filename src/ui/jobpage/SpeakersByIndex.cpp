/*
 * Sorts its own copy of the speaker list, so the job's order stays untouched while the pointers
 * remain the job's own speakers.
 */
#include "ui/jobpage/SpeakersByIndex.h"

#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"

#include <algorithm>

QList<SegmentSpeaker*> speakersByIndex(const TranscribeJob* job)
{
    QList<SegmentSpeaker*> speakers = job ? job->speakers() : QList<SegmentSpeaker*>();
    std::stable_sort(speakers.begin(), speakers.end(),
                     [](const SegmentSpeaker* a, const SegmentSpeaker* b) { return a->index() < b->index(); });
    return speakers;
}
