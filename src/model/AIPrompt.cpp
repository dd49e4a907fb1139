/*
 * Keeps a saved prompt's two texts and moves them to and from a store row; writeFields and
 * readFields must handle the fields in the same order.
 */
#include "model/AIPrompt.h"

#include "model/RowReader.h"
#include "model/RowWriter.h"
#include "model/UuidText.h"

AIPrompt::AIPrompt(const QString& title, const QString& content)
    : PersistentRecord(newUuidText()), m_title(title), m_content(content)
{
}

// Starts with an empty id instead of a new one, since the fields come from a stored row.
AIPrompt::AIPrompt(StoreTag) : PersistentRecord(QString()) {}

void AIPrompt::setTitle(const QString& value)
{
    assign(m_title, value);
}

void AIPrompt::setContent(const QString& value)
{
    assign(m_content, value);
}

void AIPrompt::writeFields(RowWriter& writer) const
{
    writer.write(m_title);
    writer.write(m_content);
}

void AIPrompt::readFields(RowReader& reader)
{
    reader.read(m_title);
    reader.read(m_content);
}
