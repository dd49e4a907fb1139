/*
 * Declares a stored record whose four fields are exposed as Qt properties sharing one changed
 * signal. Callers create presets through the public constructor, while ModelContext can also reach
 * the private side to build a blank one and move its fields to and from rows.
 */
#pragma once

#include "model/PersistentRecord.h"

#include <QDateTime>

#include <optional>

// A speaker preset (name and "#RRGGBB" colour) offered when naming a job's speakers.
class DefaultSpeaker : public PersistentRecord {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(std::optional<QString> color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(std::optional<bool> display READ display WRITE setDisplay NOTIFY changed)
    Q_PROPERTY(QDateTime dateCreated READ dateCreated WRITE setDateCreated NOTIFY changed)

public:
    // Static, so code that has only the type, and no object, can learn the record kind.
    static constexpr RecordKind recordKind = RecordKind::defaultSpeaker;

    DefaultSpeaker(const QString& name, const std::optional<QString>& color, const std::optional<bool>& display);

    RecordKind kind() const override { return recordKind; }

    QString name() const { return m_name; }
    void setName(const QString& value);
    std::optional<QString> color() const { return m_color; }
    void setColor(const std::optional<QString>& value);
    std::optional<bool> display() const { return m_display; }
    void setDisplay(const std::optional<bool>& value);
    QDateTime dateCreated() const { return m_dateCreated; }
    void setDateCreated(const QDateTime& value);

private:
    friend class ModelContext;

    // An empty tag that keeps the blank constructor distinct from the public one.
    struct StoreTag {};
    explicit DefaultSpeaker(StoreTag);

    void writeFields(RowWriter& writer) const override;
    void readFields(RowReader& reader) override;

    QString m_name;
    std::optional<QString> m_color;
    std::optional<bool> m_display;
    // The public constructor sets this to the current time; the blank one leaves it invalid.
    QDateTime m_dateCreated;
};
