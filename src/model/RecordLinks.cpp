/*
 * Keeps both ends of the record relationships in step: the pointer from a child to its target and
 * the target's list of children. Segments and speakers belong to a job and words to a segment,
 * while a segment merely refers to its speaker. Loading, unlinking and replacing write the members
 * directly, and each function tests the record's kind and passes over kinds without links.
 * Functions that need the segments of a speaker take a candidate list, since a speaker keeps no
 * list of them.
 */
#include "model/RecordLinks.h"

#include "model/ModelContext.h"
#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"

#include <utility>

namespace {

template <typename T>
T* as(PersistentRecord* record)
{
    // The kind check stands in for a dynamic_cast; null or another kind gives null.
    return record && record->kind() == T::recordKind ? static_cast<T*>(record) : nullptr;
}

template <typename T>
const T* as(const PersistentRecord& record)
{
    return record.kind() == T::recordKind ? static_cast<const T*>(&record) : nullptr;
}

template <typename T>
void appendAll(QList<PersistentRecord*>& to, const QList<T*>& from)
{
    for (T* record : from)
        to.append(record);
}

} // namespace

// Acts only when exactly one of the two is in a context: the other is then inserted there. Two
// records in different contexts are left as they are.
void RecordLinks::shareContext(PersistentRecord* record, PersistentRecord* other)
{
    if (!other)
        return;
    ModelContext* mine = record->modelContext();
    ModelContext* theirs = other->modelContext();
    if (mine && !theirs)
        mine->insert(other);
    else if (theirs && !mine)
        theirs->insert(record);
}

// The position in the list is the contract with linkLoaded(): a segment gives its job at 0 and its
// speaker at 1. Unset targets stay in as null so that the positions hold; neighbours() filters
// them out.
QList<PersistentRecord*> RecordLinks::targets(const PersistentRecord& record)
{
    if (const auto* segment = as<TranscribeSegment>(record))
        return {segment->m_job.data(), segment->m_speaker.data()};
    if (const auto* word = as<TranscribeWord>(record))
        return {word->m_segment.data()};
    if (const auto* speaker = as<SegmentSpeaker>(record))
        return {speaker->m_job.data()};
    return {};
}

QList<PersistentRecord*> RecordLinks::owned(const PersistentRecord& record)
{
    QList<PersistentRecord*> children;
    if (const auto* job = as<TranscribeJob>(record)) {
        appendAll(children, job->m_segments);
        appendAll(children, job->m_speakers);
    } else if (const auto* segment = as<TranscribeSegment>(record)) {
        appendAll(children, segment->m_words);
    }
    return children;
}

QList<PersistentRecord*> RecordLinks::neighbours(const PersistentRecord& record)
{
    QList<PersistentRecord*> linked = owned(record);
    for (PersistentRecord* target : targets(record))
        if (target)
            linked.append(target);
    return linked;
}

// Expects targets in the order targets() gives. Call it once per record, since a second call would
// append the record to its parent's list again. No touch() is made here, so linking a loaded row
// does not itself mark it changed.
void RecordLinks::linkLoaded(PersistentRecord& record, const QList<PersistentRecord*>& targets)
{
    if (auto* segment = as<TranscribeSegment>(&record)) {
        segment->m_job = as<TranscribeJob>(targets.value(0));
        segment->m_speaker = as<SegmentSpeaker>(targets.value(1));
        if (segment->m_job)
            segment->m_job->m_segments.append(segment);
    } else if (auto* word = as<TranscribeWord>(&record)) {
        word->m_segment = as<TranscribeSegment>(targets.value(0));
        if (word->m_segment)
            word->m_segment->m_words.append(word);
    } else if (auto* speaker = as<SegmentSpeaker>(&record)) {
        speaker->m_job = as<TranscribeJob>(targets.value(0));
        if (speaker->m_job)
            speaker->m_job->m_speakers.append(speaker);
    }
}

// Clears only the flags: children already linked stay in the lists.
void RecordLinks::markListsUnread(PersistentRecord& record)
{
    if (auto* job = as<TranscribeJob>(&record)) {
        job->m_segmentsComplete = false;
        job->m_speakersComplete = false;
    } else if (auto* segment = as<TranscribeSegment>(&record)) {
        segment->m_wordsComplete = false;
    }
}

void RecordLinks::unlink(PersistentRecord& record)
{
    if (auto* segment = as<TranscribeSegment>(&record)) {
        // The parent is told while the record still points to it; the pointers are cleared
        // afterwards.
        if (segment->m_job)
            segment->m_job->segmentLeft(segment);
        segment->m_job = nullptr;
        segment->m_speaker = nullptr;
    } else if (auto* word = as<TranscribeWord>(&record)) {
        if (word->m_segment)
            word->m_segment->wordLeft(word);
        word->m_segment = nullptr;
    } else if (auto* speaker = as<SegmentSpeaker>(&record)) {
        if (speaker->m_job)
            speaker->m_job->speakerLeft(speaker);
        speaker->m_job = nullptr;
    }
}

// candidates must include each segment that may still name the deleted speaker, as others keep
// their pointer.
void RecordLinks::clearReferences(const PersistentRecord& deleted, const QList<PersistentRecord*>& candidates)
{
    for (PersistentRecord* candidate : candidates)
        if (auto* segment = as<TranscribeSegment>(candidate); segment && segment->m_speaker == &deleted)
            segment->setSpeaker(nullptr);
}

// Moves the children and references of from over to to, then detaches from. Both must be of the
// same kind, because the casts of to are unchecked.
void RecordLinks::transfer(PersistentRecord& from, PersistentRecord& to, const QList<PersistentRecord*>& candidates)
{
    if (auto* old = as<TranscribeJob>(&from)) {
        auto* job = static_cast<TranscribeJob*>(&to);
        for (TranscribeSegment* segment : old->m_segments)
            segment->m_job = job;
        // Old members go first: [A, B] taken over by a job holding [C] gives [A, B, C] and leaves
        // the old list empty.
        job->m_segments = std::exchange(old->m_segments, {}) + job->m_segments;
        for (SegmentSpeaker* speaker : old->m_speakers)
            speaker->m_job = job;
        job->m_speakers = std::exchange(old->m_speakers, {}) + job->m_speakers;
        // If the old list was only partly read, the merged one is too, so the flag moves along.
        job->m_segmentsComplete = old->m_segmentsComplete;
        job->m_speakersComplete = old->m_speakersComplete;
        // Two lists joined end to end need not be in order, whatever held before.
        job->m_isOrdered = false;
        // The cache would otherwise still point to segments that now belong to the other job.
        old->m_orderedSegmentsCache.clear();
        return;
    }
    if (auto* old = as<TranscribeSegment>(&from)) {
        auto* segment = static_cast<TranscribeSegment*>(&to);
        for (TranscribeWord* word : old->m_words)
            word->m_segment = segment;
        segment->m_words = std::exchange(old->m_words, {}) + segment->m_words;
        segment->m_wordsComplete = old->m_wordsComplete;
    }
    if (auto* old = as<SegmentSpeaker>(&from))
        for (PersistentRecord* candidate : candidates)
            if (auto* segment = as<TranscribeSegment>(candidate); segment && segment->m_speaker == old) {
                segment->m_speaker = static_cast<SegmentSpeaker*>(&to);
                // The pointer was written directly, so the job is notified here.
                if (segment->m_job)
                    segment->m_job->exportFieldsChanged();
            }
    // Only from leaves its parent; the links that to already has to its own targets are untouched.
    unlink(from);
}
