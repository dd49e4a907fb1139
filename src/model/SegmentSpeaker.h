#pragma once

#include "model/PersistentRecord.h"

#include <QPointer>

#include <optional>

class TranscribeJob;

// One speaker of one job; colours are "#RRGGBB" text. Deleting the job deletes its speakers.
class SegmentSpeaker : public PersistentRecord {
    Q_OBJECT
    Q_MOC_INCLUDE("model/TranscribeJob.h")
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(std::optional<QString> color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(qint64 index READ index WRITE setIndex NOTIFY changed)
    Q_PROPERTY(std::optional<bool> display READ display WRITE setDisplay NOTIFY changed)
    Q_PROPERTY(TranscribeJob* job READ job WRITE setJob NOTIFY changed)

public:
    static constexpr RecordKind recordKind = RecordKind::segmentSpeaker;

    // A new speaker is shown (display true) and belongs to no job until appended to one.
    SegmentSpeaker(const QString& name, qint64 index, const std::optional<QString>& color);
    ~SegmentSpeaker() override;

    RecordKind kind() const override { return recordKind; }

    const QString& name() const { return m_name; }
    void setName(const QString& value);
    std::optional<QString> color() const { return m_color; }
    void setColor(const std::optional<QString>& value);
    qint64 index() const { return m_index; }
    void setIndex(qint64 value);
    std::optional<bool> display() const { return m_display; }
    void setDisplay(const std::optional<bool>& value);

    TranscribeJob* job() const;
    // Moves the speaker from its old job's list to the new job's.
    void setJob(TranscribeJob* job);

private:
    friend class ModelContext;
    friend class RecordLinks;

    struct StoreTag {};
    explicit SegmentSpeaker(StoreTag);

    void writeFields(RowWriter& writer) const override;
    void readFields(RowReader& reader) override;

    QString m_name;
    std::optional<QString> m_color;
    qint64 m_index = 0;
    std::optional<bool> m_display;
    QPointer<TranscribeJob> m_job;
};
