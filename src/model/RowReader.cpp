/*
 * Turns the columns of the statement's current row into typed fields, from left to right. Each
 * read overload takes the column at m_column and moves on by one, so the calls must come in the
 * order of the selected columns, and a skipped call shifts every later field. Overloads for
 * optional fields test for NULL first and then give an empty optional. Reading goes on after an
 * unknown enum value, so the caller has to look at status() once the fields are read.
 */
#include "model/RowReader.h"

RowReader::RowReader(const SqliteStatement& statement, const QString& table, int firstColumn)
    : m_statement(statement), m_table(table), m_column(firstColumn)
{
}

void RowReader::read(QString& field)
{
    field = m_statement.text(m_column++);
}

void RowReader::read(std::optional<QString>& field)
{
    // The column is kept in a local because both the NULL test and the fetch need it, while
    // m_column may move on only once.
    const int column = m_column++;
    field = m_statement.isNull(column) ? std::nullopt : std::optional<QString>(m_statement.text(column));
}

void RowReader::read(qint64& field)
{
    field = m_statement.integer(m_column++);
}

void RowReader::read(std::optional<qint64>& field)
{
    const int column = m_column++;
    field = m_statement.isNull(column) ? std::nullopt : std::optional<qint64>(m_statement.integer(column));
}

void RowReader::read(double& field)
{
    field = m_statement.real(m_column++);
}

void RowReader::read(std::optional<double>& field)
{
    const int column = m_column++;
    field = m_statement.isNull(column) ? std::nullopt : std::optional<double>(m_statement.real(column));
}

void RowReader::read(float& field)
{
    field = float(m_statement.real(m_column++));
}

void RowReader::read(std::optional<float>& field)
{
    const int column = m_column++;
    field = m_statement.isNull(column) ? std::nullopt : std::optional<float>(float(m_statement.real(column)));
}

void RowReader::read(bool& field)
{
    // Any non-zero integer counts as true, not just 1.
    field = m_statement.integer(m_column++) != 0;
}

void RowReader::read(std::optional<bool>& field)
{
    const int column = m_column++;
    field = m_statement.isNull(column) ? std::nullopt : std::optional<bool>(m_statement.integer(column) != 0);
}

void RowReader::read(QDateTime& field)
{
    // The integer is a count of milliseconds since the epoch, so 1000 is one second after
    // 1970-01-01 00:00 UTC.
    field = QDateTime::fromMSecsSinceEpoch(m_statement.integer(m_column++));
}

void RowReader::read(std::optional<QDateTime>& field)
{
    const int column = m_column++;
    field = m_statement.isNull(column) ? std::nullopt
                                       : std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(m_statement.integer(column)));
}

void RowReader::read(std::optional<QByteArray>& field)
{
    const int column = m_column++;
    field = m_statement.isNull(column) ? std::nullopt : std::optional<QByteArray>(m_statement.blob(column));
}

void RowReader::failUnknownRawValue(int column, const QString& raw)
{
    // Later failures return here, so the message names the first bad column.
    if (m_status)
        return;
    m_status = AppError{"ModelContext", 2,
                        QString("Stored value \"%1\" of %2.%3 names no case").arg(raw, m_table, m_statement.columnName(column)),
                        {}};
}
