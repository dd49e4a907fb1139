/*
 * Keeps a word's fields and its place in a segment's word list. The word's segment pointer and the
 * segment's list change together in setSegment, and the destructor takes the word out of the list.
 * The plain setters hand over to the base class helpers, and the row functions write and read the
 * same fields in the same order.
 */
#include "model/TranscribeWord.h"

#include "model/RecordLinks.h"
#include "model/RowReader.h"
#include "model/RowWriter.h"
#include "model/TranscribeSegment.h"
#include "model/UuidText.h"

TranscribeWord::TranscribeWord(TranscribeSegment* segment, float start, float end, const QString& word,
                               float probability, qint64 position)
    : PersistentRecord(newUuidText()),
      m_word(word),
      m_position(position)
{
    m_start = finiteOrZero(start, "start");
    m_end = finiteOrZero(end, "end");
    m_probability = finiteOrZero(probability, "probability");
    // Comes after the fields are set, so the segment is joined by a complete word.
    setSegment(segment);
}

TranscribeWord::TranscribeWord(StoreTag) : PersistentRecord(QString()) {}

TranscribeWord::~TranscribeWord()
{
    // Without this the segment's list would keep a pointer to a destroyed word.
    if (m_segment)
        m_segment->wordLeft(this);
}

TranscribeSegment* TranscribeWord::segment() const
{
    return m_segment;
}

void TranscribeWord::setSegment(TranscribeSegment* segment)
{
    if (m_segment == segment)
        return;
    // wordLeft removes one entry, so skipping it would leave the word listed under two segments.
    if (m_segment)
        m_segment->wordLeft(this);
    m_segment = segment;
    if (segment)
        segment->wordJoined(this);
    RecordLinks::shareContext(this, segment);
    touch();
}

void TranscribeWord::setWord(const QString& value)
{
    assign(m_word, value);
}

void TranscribeWord::setStart(float value)
{
    assignFinite(m_start, value, "start");
}

void TranscribeWord::setEnd(float value)
{
    assignFinite(m_end, value, "end");
}

void TranscribeWord::setProbability(float value)
{
    assignFinite(m_probability, value, "probability");
}

void TranscribeWord::setPosition(qint64 value)
{
    assign(m_position, value);
}

void TranscribeWord::writeFields(RowWriter& writer) const
{
    // Must match readFields in order, as the values are written without names.
    writer.write(m_word);
    writer.write(m_start);
    writer.write(m_end);
    writer.write(m_probability);
    writer.write(m_position);
}

void TranscribeWord::readFields(RowReader& reader)
{
    reader.read(m_word);
    reader.read(m_start);
    reader.read(m_end);
    reader.read(m_probability);
    reader.read(m_position);
}
