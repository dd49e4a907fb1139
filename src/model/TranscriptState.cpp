/*
 * Copies a job's segments and speakers into plain values and cuts two such copies down to their
 * differences. Captured records are keyed by id, and comparing them field by field decides what
 * stays in a difference. Its two halves are what is needed to go back to the earlier state and
 * forward to the later one.
 */
#include "model/TranscriptState.h"

#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"

namespace {

QList<TranscriptState::Word> wordsOf(const TranscribeSegment& segment)
{
    QList<TranscriptState::Word> words;
    // Taken in list order, not by position. List comparison is ordered, so the same words in
    // another order count as a change.
    for (const TranscribeWord* word : segment.words())
        words.append({word->id(), word->word(), word->start(), word->end(), word->probability(), word->position()});
    return words;
}

TranscriptState::Segment stateOf(const TranscribeSegment& segment, bool withWords)
{
    // Filled by place, so this list must follow the field order of Segment. A segment without a
    // speaker gets an empty speaker id.
    TranscriptState::Segment state{segment.id(),       segment.position(),     segment.text(),
                                   segment.start(),    segment.end(),          segment.duration(),
                                   segment.favorite(), segment.originalText(), segment.translatedText(),
                                   segment.speaker() ? segment.speaker()->id() : QString(), std::nullopt};
    // Left without a value otherwise, which never equals a captured list. Two states meant for
    // comparison should therefore be captured with the same choice of words.
    if (withWords)
        state.words = wordsOf(segment);
    return state;
}

// Keeps in `kept` the entries of `mine` that `theirs` lacks or holds otherwise; ids only `theirs` holds
// are absent from this side.
template <typename Record>
void keepDiffering(const QHash<QString, Record>& mine, const QHash<QString, Record>& theirs,
                   QHash<QString, Record>& kept, QSet<QString>& absent)
{
    // With mine {a:1, b:2} and theirs {a:1, b:3, c:4}, this loop keeps b:2 and the next one marks
    // c as absent.
    for (auto it = mine.cbegin(); it != mine.cend(); ++it) {
        const auto other = theirs.constFind(it.key());
        if (other == theirs.cend() || !(*other == it.value()))
            kept.insert(it.key(), it.value());
    }
    for (auto it = theirs.cbegin(); it != theirs.cend(); ++it)
        if (!mine.contains(it.key()))
            absent.insert(it.key());
}

} // namespace

TranscriptState TranscriptState::capture(TranscribeJob& job, const Words& words)
{
    TranscriptState state;
    const QList<TranscribeSegment*> segments = job.segments();
    state.m_segments.reserve(segments.size());
    for (const TranscribeSegment* segment : segments)
        state.m_segments.insert(segment->id(), stateOf(*segment, words.contains(segment->id())));
    for (const SegmentSpeaker* speaker : job.speakers())
        state.m_speakers.insert(speaker->id(), {speaker->id(), speaker->name(), speaker->color(), speaker->index(),
                                                speaker->display()});
    return state;
}

std::pair<TranscriptState, TranscriptState> TranscriptState::difference(const TranscriptState& before,
                                                                        const TranscriptState& after)
{
    std::pair<TranscriptState, TranscriptState> cut;
    // Each pair of calls swaps the sides. For a segment added between the two states, the first
    // half names it as absent and the second holds its fields, so applying the first removes it
    // and applying the second makes it again.
    keepDiffering(before.m_segments, after.m_segments, cut.first.m_segments, cut.first.m_absentSegments);
    keepDiffering(after.m_segments, before.m_segments, cut.second.m_segments, cut.second.m_absentSegments);
    keepDiffering(before.m_speakers, after.m_speakers, cut.first.m_speakers, cut.first.m_absentSpeakers);
    keepDiffering(after.m_speakers, before.m_speakers, cut.second.m_speakers, cut.second.m_absentSpeakers);
    return cut;
}

bool TranscriptState::isEmpty() const
{
    // The absent sets must count: after a pure addition the first half holds no records, only
    // absent ids.
    return m_segments.isEmpty() && m_speakers.isEmpty() && m_absentSegments.isEmpty() && m_absentSpeakers.isEmpty();
}
