/*
 * Turns a job's segments into cues that can be edited apart from the stored records, and writes an
 * edited list back. Each cue carries the indexes of its segment and speaker in m_segments and
 * m_speakers, which write uses to find the records again, so the order of both lists must not
 * change in between. Segments that no cue claims are removed, and the context is saved last, once
 * everything is in place.
 */
#include "processing/JobSubtitleCues.h"

#include "model/ModeContextService.h"
#include "model/ModelContext.h"
#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"

#include <QSet>

namespace {

QList<SubtitleCue::Word> wordsOf(const TranscribeSegment& segment)
{
    QList<SubtitleCue::Word> words;
    for (const TranscribeWord* word : segment.orderedWords())
        words.append({word->word(), word->start(), word->end(), word->probability()});
    return words;
}

} // namespace

JobSubtitleCues::JobSubtitleCues(TranscribeJob& job) : m_job(&job)
{
    for (TranscribeSegment* segment : job.orderedSegments()) {
        SegmentSpeaker* speaker = segment->speaker();
        // Speakers are numbered as they first appear, and -1 means none: segments by A, B, A and
        // nobody get 0, 1, 0 and -1.
        qsizetype speakerIndex = speaker ? m_speakers.indexOf(speaker) : -1;
        if (speaker && speakerIndex < 0) {
            speakerIndex = m_speakers.size();
            m_speakers.append(speaker);
        }
        // The last field is the index this segment is about to get, so the cue must be made before
        // the segment is appended.
        m_cues.append({segment->start(), segment->end(), segment->text(), int(speakerIndex), wordsOf(*segment),
                       segment->translatedText(), segment->favorite(), int(m_segments.size())});
        m_segments.append(segment);
    }
}

void JobSubtitleCues::write(ModelContext& context, const QList<SubtitleCue>& cues) const
{
    if (!m_job)
        return;
    QSet<int> kept;
    qint64 position = 0;
    for (const SubtitleCue& cue : cues) {
        TranscribeSegment* segment = nullptr;
        // The first cue with a given source keeps its segment, and a repeated, out-of-range or
        // null one gets a new segment. Sources 0, 0, 1 update segment 0, create one, then update
        // segment 1.
        if (cue.source >= 0 && cue.source < m_segments.size() && !kept.contains(cue.source))
            segment = m_segments[cue.source];
        if (segment)
            kept.insert(cue.source);
        else
            segment = new TranscribeSegment(cue.text, m_job);
        segment->setPosition(position++);
        segment->setStart(float(cue.start));
        segment->setEnd(float(cue.end));
        segment->setDuration(float(cue.end - cue.start));
        if (segment->text() != cue.text)
            segment->setText(cue.text);
        segment->setTranslatedText(cue.translation);
        segment->setFavorite(cue.favorite);
        segment->setSpeaker(cue.speaker >= 0 && cue.speaker < m_speakers.size() ? m_speakers[cue.speaker] : nullptr);
        writeWords(context, *segment, cue);
    }
    // With three segments and cues from sources 0 and 2, segment 1 is removed here.
    for (qsizetype i = 0; i < m_segments.size(); ++i)
        if (!kept.contains(int(i)) && m_segments[i])
            context.remove(m_segments[i]);
    // Positions and segments have changed, so the order cached in the job no longer holds.
    m_job->setIsOrdered(false);
    m_job->setOrderedSegmentsCache({});
    ModeContextService::saveContext(context);
}

// Words keep their records when only their times changed; otherwise the segment's words are made anew.
void JobSubtitleCues::writeWords(ModelContext& context, TranscribeSegment& segment, const SubtitleCue& cue) const
{
    const QList<TranscribeWord*> words = segment.orderedWords();
    // Equal counts are required first, which also keeps the index into cue.words within range in
    // both loops below.
    bool sameWords = words.size() == cue.words.size();
    for (qsizetype i = 0; sameWords && i < words.size(); ++i)
        sameWords = words[i]->word() == cue.words[i].text;
    if (sameWords) {
        for (qsizetype i = 0; i < words.size(); ++i) {
            words[i]->setStart(float(cue.words[i].start));
            words[i]->setEnd(float(cue.words[i].end));
        }
        return;
    }
    for (TranscribeWord* word : words)
        context.remove(word);
    for (qsizetype i = 0; i < cue.words.size(); ++i) {
        const SubtitleCue::Word& word = cue.words[i];
        // Numbers the new words from 0 in the cue's order.
        new TranscribeWord(&segment, float(word.start), float(word.end), word.text, word.probability, i);
    }
}
