/*
 * Binds typed values to consecutive statement parameters, using up one parameter per call whether
 * the value is present or NULL. The order of calls must therefore match the order of the
 * placeholders. Conversions mirror RowReader: bools become 1 or 0 and dates become epoch
 * milliseconds.
 */
#include "model/RowWriter.h"

RowWriter::RowWriter(SqliteStatement& statement, int firstIndex) : m_statement(statement), m_index(firstIndex) {}

void RowWriter::write(const QString& value)
{
    m_statement.bindText(m_index++, value);
}

void RowWriter::write(const std::optional<QString>& value)
{
    // write(*value) moves m_index on by itself, so only the NULL branch increments it here;
    // incrementing in both would skip a parameter.
    value ? write(*value) : m_statement.bindNull(m_index++);
}

void RowWriter::write(qint64 value)
{
    m_statement.bindInteger(m_index++, value);
}

void RowWriter::write(const std::optional<qint64>& value)
{
    value ? write(*value) : m_statement.bindNull(m_index++);
}

void RowWriter::write(double value)
{
    m_statement.bindReal(m_index++, value);
}

void RowWriter::write(const std::optional<double>& value)
{
    value ? write(*value) : m_statement.bindNull(m_index++);
}

void RowWriter::write(float value)
{
    m_statement.bindReal(m_index++, double(value));
}

void RowWriter::write(const std::optional<float>& value)
{
    value ? write(*value) : m_statement.bindNull(m_index++);
}

void RowWriter::write(bool value)
{
    m_statement.bindInteger(m_index++, value ? 1 : 0);
}

void RowWriter::write(const std::optional<bool>& value)
{
    value ? write(*value) : m_statement.bindNull(m_index++);
}

void RowWriter::write(const QDateTime& value)
{
    m_statement.bindInteger(m_index++, value.toMSecsSinceEpoch());
}

void RowWriter::write(const std::optional<QDateTime>& value)
{
    value ? write(*value) : m_statement.bindNull(m_index++);
}

void RowWriter::write(const std::optional<QByteArray>& value)
{
    // Binds the blob directly, since there is no overload for a plain QByteArray to pass it on to.
    value ? m_statement.bindBlob(m_index++, *value) : m_statement.bindNull(m_index++);
}
