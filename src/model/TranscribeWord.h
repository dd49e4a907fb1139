/*
 * Declares a stored word that belongs to at most one segment. Callers create it with a segment or
 * attach it later through setSegment, which keeps the segment's list in step. A second, private
 * constructor serves the friend classes, which can then fill the fields from a row.
 */
#pragma once

#include "model/PersistentRecord.h"

#include <QPointer>

class TranscribeSegment;

// One word of a segment with its own times and the engine's confidence.
class TranscribeWord : public PersistentRecord {
    Q_OBJECT
    Q_MOC_INCLUDE("model/TranscribeSegment.h")
    Q_PROPERTY(TranscribeSegment* segment READ segment WRITE setSegment NOTIFY changed)
    Q_PROPERTY(QString word READ word WRITE setWord NOTIFY changed)
    Q_PROPERTY(float start READ start WRITE setStart NOTIFY changed)
    Q_PROPERTY(float end READ end WRITE setEnd NOTIFY changed)
    Q_PROPERTY(float probability READ probability WRITE setProbability NOTIFY changed)
    Q_PROPERTY(qint64 position READ position WRITE setPosition NOTIFY changed)

public:
    // The same kind is available without an object here and through kind() on a record.
    static constexpr RecordKind recordKind = RecordKind::transcribeWord;

    // The word joins the segment's list (and its context).
    explicit TranscribeWord(TranscribeSegment* segment = nullptr, float start = 0, float end = 0,
                            const QString& word = {}, float probability = 0, qint64 position = 0);
    ~TranscribeWord() override;

    RecordKind kind() const override { return recordKind; }

    // Null for a word that has not joined a segment, or whose segment has been destroyed.
    TranscribeSegment* segment() const;
    // Moves the word from its old segment's list to the new segment's.
    void setSegment(TranscribeSegment* segment);

    QString word() const { return m_word; }
    void setWord(const QString& value);
    float start() const { return m_start; }
    void setStart(float value);
    float end() const { return m_end; }
    void setEnd(float value);
    float probability() const { return m_probability; }
    void setProbability(float value);
    qint64 position() const { return m_position; }
    void setPosition(qint64 value);

private:
    friend class ModelContext;
    friend class RecordLinks;

    // Being private, the tag keeps this constructor to the class and its friends; the word it
    // makes has an empty id and no segment.
    struct StoreTag {};
    explicit TranscribeWord(StoreTag);

    void writeFields(RowWriter& writer) const override;
    void readFields(RowReader& reader) override;

    // Does not own the segment; it turns null by itself when the segment is destroyed.
    QPointer<TranscribeSegment> m_segment;
    QString m_word;
    float m_start = 0;
    float m_end = 0;
    float m_probability = 0;
    qint64 m_position = 0;
};
