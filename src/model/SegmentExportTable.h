#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

class SegmentSpeaker;
class TranscribeSegment;

// What a text export reads of a list of segments, in one compact table: times, speaker and the lengths
// of text and translation per row, and every text in one UTF-8 buffer in row order. Writers stream
// through it instead of visiting each segment record, which lie scattered among their words.
class SegmentExportTable {
public:
    struct Row {
        float start = 0;
        float end = 0;
        // Into the table's speakers; -1 for none.
        qint32 speaker = -1;
        quint32 textSize = 0;
        quint32 translationSize = 0;
        bool hasTranslation = false;
        // Where the text starts in the buffer; the translation follows it.
        qsizetype textOffset = 0;
    };

    SegmentExportTable() = default;
    // Without translations, every row is as if its segment had none.
    explicit SegmentExportTable(const QList<TranscribeSegment*>& segments, bool withTranslations = true);

    void append(const TranscribeSegment& segment, bool withTranslation = true);
    // A row no segment holds: a cue made for one export.
    void append(float start, float end, SegmentSpeaker* speaker, const QString& text,
                const std::optional<QString>& translation);

    qsizetype size() const { return qsizetype(m_rows.size()); }
    const Row& row(qsizetype index) const { return m_rows[size_t(index)]; }
    const std::vector<Row>& rows() const { return m_rows; }
    QByteArrayView text(const Row& row) const { return QByteArrayView(m_utf8).sliced(row.textOffset, row.textSize); }
    // Empty when there is no translation.
    QByteArrayView translation(const Row& row) const
    {
        return QByteArrayView(m_utf8).sliced(row.textOffset + row.textSize, row.translationSize);
    }
    // The speaker a row points to; null for none, or once that speaker is deleted.
    const SegmentSpeaker* speaker(qint32 index) const;
    qsizetype speakerCount() const { return qsizetype(m_speakers.size()); }
    // The bytes of every text and translation together.
    qsizetype textBytes() const { return m_utf8.size(); }

private:
    qint32 speakerIndex(SegmentSpeaker* speaker);

    std::vector<Row> m_rows;
    QByteArray m_utf8;
    // A job has a handful of speakers, so a list is quicker to search than a hash.
    std::vector<QPointer<SegmentSpeaker>> m_speakers;
};
