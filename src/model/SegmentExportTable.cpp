/*
 * Flattens segments into rows of plain numbers beside one UTF-8 buffer. Both append overloads note
 * the buffer's size as the row's offset before adding bytes, then add the text and directly after
 * it the translation, which is how the views in the header find them. Speakers become indexes into
 * a list that only grows, so an index stored in a row stays valid.
 */
#include "model/SegmentExportTable.h"

#include "model/SegmentSpeaker.h"
#include "model/TranscribeSegment.h"

#include <algorithm>

SegmentExportTable::SegmentExportTable(const QList<TranscribeSegment*>& segments, bool withTranslations)
{
    m_rows.reserve(size_t(segments.size()));
    for (const TranscribeSegment* segment : segments)
        append(*segment, withTranslations);
}

void SegmentExportTable::append(const TranscribeSegment& segment, bool withTranslation)
{
    const SegmentTextUtf8& utf8 = segment.utf8();
    Row row;
    row.start = segment.start();
    // A record keeps 0 for an end that was not finite, which would put it before the start.
    row.end = std::max(row.start, segment.end());
    row.speaker = speakerIndex(segment.speaker());
    row.textSize = quint32(utf8.text().size());
    row.translationSize = withTranslation ? quint32(utf8.translation().size()) : 0;
    // Kept apart from the size: an empty translation has 0 bytes and still counts as one.
    row.hasTranslation = withTranslation && segment.translatedText().has_value();
    // With 10 bytes already in the buffer, a text of 5 and a translation of 3, the text starts at
    // 10, the translation at 15 and the next row at 18.
    row.textOffset = m_utf8.size();
    m_utf8.append(utf8.text());
    if (withTranslation)
        m_utf8.append(utf8.translation());
    m_rows.push_back(row);
}

void SegmentExportTable::append(float start, float end, SegmentSpeaker* speaker, const QString& text,
                                const std::optional<QString>& translation)
{
    const QByteArray textUtf8 = text.toUtf8();
    const QByteArray translationUtf8 = translation.value_or(QString()).toUtf8();
    Row row;
    row.start = start;
    // A start of 4 with an end of 0 gives 4. A NaN end gives the start too, as std::max keeps its
    // first argument when the comparison is false.
    row.end = std::max(start, end);
    row.speaker = speakerIndex(speaker);
    row.textSize = quint32(textUtf8.size());
    row.translationSize = quint32(translationUtf8.size());
    row.hasTranslation = translation.has_value();
    row.textOffset = m_utf8.size();
    m_utf8.append(textUtf8);
    m_utf8.append(translationUtf8);
    m_rows.push_back(row);
}

const SegmentSpeaker* SegmentExportTable::speaker(qint32 index) const
{
    // Only a negative index is caught; any other must come from a row of this table.
    return index < 0 ? nullptr : m_speakers[size_t(index)].data();
}

qint32 SegmentExportTable::speakerIndex(SegmentSpeaker* speaker)
{
    if (!speaker)
        return -1;
    // A deleted speaker's entry turns null but keeps its place, and cannot match here because a
    // null speaker has already returned.
    const auto known = std::find(m_speakers.begin(), m_speakers.end(), speaker);
    if (known != m_speakers.end())
        return qint32(known - m_speakers.begin());
    m_speakers.emplace_back(speaker);
    return qint32(m_speakers.size() - 1);
}
