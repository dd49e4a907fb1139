#pragma once

#include "model/PersistentRecord.h"
#include "model/SegmentTextUtf8.h"

#include <QList>
#include <QPointer>

#include <optional>

class SegmentSpeaker;
class TranscribeJob;
class TranscribeWord;

// One timed piece of a job's transcript. It owns its words (deleting the segment deletes them)
// and points to a speaker, which keeps no list of its segments.
class TranscribeSegment : public PersistentRecord {
    Q_OBJECT
    Q_MOC_INCLUDE("model/SegmentSpeaker.h")
    Q_MOC_INCLUDE("model/TranscribeJob.h")
    Q_MOC_INCLUDE("model/TranscribeWord.h")
    Q_PROPERTY(SegmentSpeaker* speaker READ speaker WRITE setSpeaker NOTIFY changed)
    Q_PROPERTY(TranscribeJob* job READ job WRITE setJob NOTIFY changed)
    Q_PROPERTY(QList<TranscribeWord*> words READ words NOTIFY changed)
    Q_PROPERTY(QList<TranscribeWord*> orderedWords READ orderedWords NOTIFY changed)
    Q_PROPERTY(qint64 position READ position WRITE setPosition NOTIFY changed)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(float start READ start WRITE setStart NOTIFY changed)
    Q_PROPERTY(float end READ end WRITE setEnd NOTIFY changed)
    Q_PROPERTY(float duration READ duration WRITE setDuration NOTIFY changed)
    Q_PROPERTY(bool favorite READ favorite WRITE setFavorite NOTIFY changed)
    Q_PROPERTY(QString originalText READ originalText WRITE setOriginalText NOTIFY changed)
    Q_PROPERTY(std::optional<QString> translatedText READ translatedText WRITE setTranslatedText NOTIFY changed)

public:
    static constexpr RecordKind recordKind = RecordKind::transcribeSegment;

    // originalText starts as the given text; the segment joins the job's list (and its context).
    explicit TranscribeSegment(const QString& text = {}, TranscribeJob* job = nullptr, float start = 0, float end = 0,
                               float duration = 0, qint64 position = 0);
    ~TranscribeSegment() override;

    RecordKind kind() const override { return recordKind; }

    SegmentSpeaker* speaker() const;
    void setSpeaker(SegmentSpeaker* speaker);
    TranscribeJob* job() const;
    // Moves the segment from its old job's list to the new job's.
    void setJob(TranscribeJob* job);
    // The segment's words, read from the store the first time they are asked for.
    QList<TranscribeWord*> words() const;
    // The words by ascending position (a stable sort), sorted afresh on every call.
    QList<TranscribeWord*> orderedWords() const;

    qint64 position() const { return m_position; }
    void setPosition(qint64 value);
    const QString& text() const { return m_text; }
    void setText(const QString& value);
    float start() const { return m_start; }
    void setStart(float value);
    float end() const { return m_end; }
    void setEnd(float value);
    float duration() const { return m_duration; }
    void setDuration(float value);
    bool favorite() const { return m_favorite; }
    void setFavorite(bool value);
    QString originalText() const { return m_originalText; }
    void setOriginalText(const QString& value);
    const std::optional<QString>& translatedText() const { return m_translatedText; }
    void setTranslatedText(const std::optional<QString>& value);
    // The text and translation as UTF-8, for the exports.
    const SegmentTextUtf8& utf8() const { return m_utf8; }

private:
    friend class ModelContext;
    friend class RecordLinks;
    friend class TranscribeWord;

    struct StoreTag {};
    explicit TranscribeSegment(StoreTag);

    void wordJoined(TranscribeWord* word);
    void wordLeft(TranscribeWord* word);
    void refreshUtf8();

    void writeFields(RowWriter& writer) const override;
    void readFields(RowReader& reader) override;

    // What the export table reads of every segment, side by side, so that it costs one or two cache lines.
    QPointer<SegmentSpeaker> m_speaker;
    float m_start = 0;
    float m_end = 0;
    bool m_favorite = false;
    SegmentTextUtf8 m_utf8;

    QPointer<TranscribeJob> m_job;
    mutable QList<TranscribeWord*> m_words;
    mutable bool m_wordsComplete = true;
    qint64 m_position = 0;
    QString m_text;
    float m_duration = 0;
    QString m_originalText;
    std::optional<QString> m_translatedText;
};
