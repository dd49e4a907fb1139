/*
 * Implements a speaker preset that is either created new, with a fresh id and the current time, or
 * built blank and filled from a stored row. Setters go through assign, while readFields fills the
 * members directly.
 */
#include "model/DefaultSpeaker.h"

#include "model/RowReader.h"
#include "model/RowWriter.h"
#include "model/UuidText.h"

DefaultSpeaker::DefaultSpeaker(const QString& name, const std::optional<QString>& color,
                               const std::optional<bool>& display)
    : PersistentRecord(newUuidText()), m_name(name), m_color(color), m_display(display),
      m_dateCreated(QDateTime::currentDateTime())
{
}

// Starts with an empty id and empty fields, for a record about to be read from the store.
DefaultSpeaker::DefaultSpeaker(StoreTag) : PersistentRecord(QString()) {}

void DefaultSpeaker::setName(const QString& value)
{
    assign(m_name, value);
}

void DefaultSpeaker::setColor(const std::optional<QString>& value)
{
    assign(m_color, value);
}

void DefaultSpeaker::setDisplay(const std::optional<bool>& value)
{
    assign(m_display, value);
}

void DefaultSpeaker::setDateCreated(const QDateTime& value)
{
    assign(m_dateCreated, value);
}

void DefaultSpeaker::writeFields(RowWriter& writer) const
{
    // The calls pass no field names, so this order must match readFields exactly.
    writer.write(m_name);
    writer.write(m_color);
    writer.write(m_display);
    writer.write(m_dateCreated);
}

void DefaultSpeaker::readFields(RowReader& reader)
{
    reader.read(m_name);
    reader.read(m_color);
    reader.read(m_display);
    reader.read(m_dateCreated);
}
