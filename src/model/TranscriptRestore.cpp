/*
 * Brings a job's speakers, segments and words back to a captured state. Each kind is first indexed
 * by id, so a record that still exists is updated in place and a missing one is created under its
 * old id. The order matters: segments look up their speakers, and words look up their segments.
 * Records named as absent are removed at the end.
 */
#include "model/TranscriptRestore.h"

#include "model/ModelContext.h"
#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"
#include "model/TranscriptState.h"

namespace {

template <typename Record>
QHash<QString, Record*> byId(const QList<Record*>& records)
{
    QHash<QString, Record*> found;
    // If two records shared an id, the later one would win.
    for (Record* record : records)
        found.insert(record->id(), record);
    return found;
}

void remove(PersistentRecord* record)
{
    // A null record or one without a context is passed over, so callers can hand in the result of
    // a failed lookup.
    if (ModelContext* context = record ? record->modelContext() : nullptr)
        context->remove(record);
}

QHash<QString, SegmentSpeaker*> restoreSpeakers(const TranscriptState& state, TranscribeJob& job)
{
    QHash<QString, SegmentSpeaker*> speakers = byId(job.speakers());
    for (const TranscriptState::Speaker& wanted : state.speakers()) {
        // operator[] adds a null entry for an unknown id, and the reference lets the new speaker
        // land in the map, where restoreFields later finds it.
        SegmentSpeaker*& speaker = speakers[wanted.id];
        if (!speaker) {
            speaker = new SegmentSpeaker(wanted.name, wanted.index, wanted.color);
            // The constructor gave the record a fresh id; the old one is put back before the job
            // receives the speaker.
            speaker->setId(wanted.id);
            job.appendSpeaker(speaker);
        }
        // Runs for new speakers too, because display is not among the constructor's arguments.
        speaker->setName(wanted.name);
        speaker->setColor(wanted.color);
        speaker->setIndex(wanted.index);
        speaker->setDisplay(wanted.display);
    }
    return speakers;
}

void restoreFields(TranscribeSegment& segment, const TranscriptState::Segment& wanted,
                   const QHash<QString, SegmentSpeaker*>& speakers)
{
    segment.setPosition(wanted.position);
    segment.setText(wanted.text);
    segment.setStart(wanted.start);
    segment.setEnd(wanted.end);
    segment.setDuration(wanted.duration);
    segment.setFavorite(wanted.favorite);
    // Needed for a new segment as well, whose constructor made the original text equal to the
    // current text.
    segment.setOriginalText(wanted.originalText);
    segment.setTranslatedText(wanted.translatedText);
    // An empty id means no speaker; an id missing from the map also yields null, which clears the
    // link.
    segment.setSpeaker(wanted.speakerId.isEmpty() ? nullptr : speakers.value(wanted.speakerId));
}

QHash<QString, TranscribeSegment*> restoreSegments(const TranscriptState& state, TranscribeJob& job,
                                                   const QHash<QString, SegmentSpeaker*>& speakers)
{
    QHash<QString, TranscribeSegment*> segments = byId(job.segments());
    for (const TranscriptState::Segment& wanted : state.segments()) {
        TranscribeSegment*& segment = segments[wanted.id];
        if (!segment) {
            // Created without a job so that the old id is in place before setJob adds it to the
            // job's list.
            segment = new TranscribeSegment(wanted.text, nullptr, wanted.start, wanted.end, wanted.duration,
                                            wanted.position);
            segment->setId(wanted.id);
            segment->setJob(&job);
        }
        restoreFields(*segment, wanted, speakers);
    }
    return segments;
}

// Words move between segments (a merge), so every word of the segments involved is looked up by id.
QHash<QString, TranscribeWord*> wordsInvolved(const TranscriptState& state,
                                              const QHash<QString, TranscribeSegment*>& segments)
{
    QHash<QString, TranscribeWord*> words;
    auto gather = [&](const QString& id) {
        // An absent segment may already be gone from the job, in which case there is nothing to
        // gather.
        if (TranscribeSegment* segment = segments.value(id))
            words.insert(byId(segment->words()));
    };
    // Segments whose words the state does not hold are left out, which spares reading their words
    // from the store.
    for (const TranscriptState::Segment& wanted : state.segments())
        if (wanted.words)
            gather(wanted.id);
    // Segments about to be removed count too, since a word the state places elsewhere may sit in
    // one of them now.
    for (const QString& id : state.absentSegments())
        gather(id);
    return words;
}

void restoreWords(const TranscriptState& state, const QHash<QString, TranscribeSegment*>& segments)
{
    QHash<QString, TranscribeWord*> words = wordsInvolved(state, segments);
    for (const TranscriptState::Segment& wanted : state.segments()) {
        // No value means the words were not captured, so the segment's words stay as they are; an
        // empty list is different and means it had none.
        if (!wanted.words)
            continue;
        TranscribeSegment* segment = segments.value(wanted.id);
        QSet<QString> kept;
        for (const TranscriptState::Word& w : *wanted.words) {
            TranscribeWord*& word = words[w.id];
            if (!word) {
                word = new TranscribeWord(nullptr, w.start, w.end, w.word, w.probability, w.position);
                word->setId(w.id);
            }
            word->setSegment(segment);
            word->setWord(w.word);
            word->setStart(w.start);
            word->setEnd(w.end);
            word->setProbability(w.probability);
            word->setPosition(w.position);
            kept.insert(w.id);
        }
        for (TranscribeWord* word : segment->words())
            if (!kept.contains(word->id()))
                remove(word);
    }
}

} // namespace

void TranscriptRestore::apply(const TranscriptState& state, TranscribeJob& job)
{
    const QHash<QString, SegmentSpeaker*> speakers = restoreSpeakers(state, job);
    const QHash<QString, TranscribeSegment*> segments = restoreSegments(state, job, speakers);
    restoreWords(state, segments);
    // After restoreWords, because deleting a segment deletes its words, and those wanted elsewhere
    // must have moved out first.
    for (const QString& id : state.absentSegments())
        remove(segments.value(id));
    // By now the restored segments have been given the speakers their state names.
    for (const QString& id : state.absentSpeakers())
        remove(speakers.value(id));
}
