/*
 * Keeps a transcript segment's fields, its links to job and speaker, and the UTF-8 copy of its
 * texts in step. A setter stores the value first and then tells the job what it must know: a
 * changed order key goes to segmentMoved, changed text or speaker to exportFieldsChanged. Words
 * attach themselves through wordJoined and wordLeft, so the list here mirrors the words' own
 * segment pointers. Rows are written and read back field by field in one fixed order.
 */
#include "model/TranscribeSegment.h"

#include "model/ModelContext.h"
#include "model/RowReader.h"
#include "model/RowWriter.h"
#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeWord.h"
#include "model/RecordLinks.h"
#include "model/UuidText.h"

#include <algorithm>

TranscribeSegment::TranscribeSegment(const QString& text, TranscribeJob* job, float start, float end, float duration,
                                     qint64 position)
    : PersistentRecord(newUuidText()),
      m_position(position),
      m_text(text),
      m_originalText(text)
{
    m_start = finiteOrZero(start, "start");
    m_end = finiteOrZero(end, "end");
    m_duration = finiteOrZero(duration, "duration");
    // Before setJob, so the job receives a segment whose times and UTF-8 bytes are already filled
    // in.
    refreshUtf8();
    setJob(job);
}

TranscribeSegment::TranscribeSegment(StoreTag) : PersistentRecord(QString()) {}

TranscribeSegment::~TranscribeSegment()
{
    // The job holds plain pointers to its segments through joined and left calls, so a living one
    // must hear of this; the QPointer reads null once the job is gone.
    if (m_job)
        m_job->segmentLeft(this);
}

SegmentSpeaker* TranscribeSegment::speaker() const
{
    return m_speaker;
}

TranscribeJob* TranscribeSegment::job() const
{
    return m_job;
}

void TranscribeSegment::setSpeaker(SegmentSpeaker* speaker)
{
    if (m_speaker == speaker)
        return;
    m_speaker = speaker;
    // The job hears that its export fields changed before touch(), in the same order as
    // refreshUtf8() keeps for the texts.
    if (m_job)
        m_job->exportFieldsChanged();
    RecordLinks::shareContext(this, speaker);
    touch();
    if (m_job)
        emit m_job->segmentSpeakerChanged();
}

void TranscribeSegment::setJob(TranscribeJob* job)
{
    if (m_job == job)
        return;
    // Leave the old job before the pointer changes, then join the new one once it is set, so a job
    // called here finds job() naming itself.
    if (m_job)
        m_job->segmentLeft(this);
    m_job = job;
    if (job)
        job->segmentJoined(this);
    RecordLinks::shareContext(this, job);
    touch();
}

QList<TranscribeWord*> TranscribeSegment::words() const
{
    // Completing the list changes only mutable members, hence the const_cast. Without a context
    // there is no store to ask, and the words joined so far are returned. The result is a copy of
    // the list, so it does not follow words that join or leave later.
    if (!m_wordsComplete)
        if (ModelContext* context = modelContext())
            context->completeWords(const_cast<TranscribeSegment*>(this));
    return m_words;
}

QList<TranscribeWord*> TranscribeSegment::orderedWords() const
{
    QList<TranscribeWord*> sorted = words();
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TranscribeWord* a, const TranscribeWord* b) { return a->position() < b->position(); });
    return sorted;
}

void TranscribeSegment::wordJoined(TranscribeWord* word)
{
    m_words.append(word);
    emit changed();
}

void TranscribeSegment::wordLeft(TranscribeWord* word)
{
    m_words.removeOne(word);
    emit changed();
}

// The order keys tell the job, whose sorted list they decide.
void TranscribeSegment::setPosition(qint64 value)
{
    if (value == m_position)
        return;
    // Stored before the job is told, so segmentMoved() already reads the new position.
    assign(m_position, value);
    if (m_job)
        m_job->segmentMoved();
}

void TranscribeSegment::setText(const QString& value)
{
    if (value == m_text)
        return;
    m_text = value;
    // Only the current text feeds the UTF-8 copy; m_originalText keeps its value through an edit.
    refreshUtf8();
    touch();
}

void TranscribeSegment::setStart(float value)
{
    // Compares what was stored, not what was passed in, since assignFinite decides the stored
    // value. With 1.5 held, setting 1.5 again leaves the job alone, while 2.0 calls
    // segmentMoved().
    const float before = m_start;
    assignFinite(m_start, value, "start");
    if (m_start != before && m_job)
        m_job->segmentMoved();
}

void TranscribeSegment::setEnd(float value)
{
    const float before = m_end;
    assignFinite(m_end, value, "end");
    if (m_end != before && m_job)
        m_job->segmentMoved();
}

void TranscribeSegment::setDuration(float value)
{
    assignFinite(m_duration, value, "duration");
}

void TranscribeSegment::setFavorite(bool value)
{
    assign(m_favorite, value);
}

void TranscribeSegment::setOriginalText(const QString& value)
{
    assign(m_originalText, value);
}

void TranscribeSegment::setTranslatedText(const std::optional<QString>& value)
{
    // No translation and an empty translation are different values, so going from one to the other
    // counts as a change.
    if (value == m_translatedText)
        return;
    m_translatedText = value;
    refreshUtf8();
    touch();
}

// Before the change is announced, so that whoever reacts to it reads the new bytes (an export too).
void TranscribeSegment::refreshUtf8()
{
    m_utf8 = SegmentTextUtf8(m_text, m_translatedText);
    if (m_job)
        m_job->exportFieldsChanged();
}

void TranscribeSegment::writeFields(RowWriter& writer) const
{
    // The values carry no names, so readFields must take them in exactly this order; a new field
    // has to be added at the same place in both.
    writer.write(m_position);
    writer.write(m_text);
    writer.write(m_start);
    writer.write(m_end);
    writer.write(m_duration);
    writer.write(m_favorite);
    writer.write(m_originalText);
    writer.write(m_translatedText);
}

void TranscribeSegment::readFields(RowReader& reader)
{
    reader.read(m_position);
    reader.read(m_text);
    reader.read(m_start);
    reader.read(m_end);
    reader.read(m_duration);
    reader.read(m_favorite);
    reader.read(m_originalText);
    reader.read(m_translatedText);
    // The UTF-8 copy is not stored in the row, so it is rebuilt once both texts have been read.
    refreshUtf8();
}
