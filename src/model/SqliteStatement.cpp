/*
 * Owns one prepared statement through its cycle: bind values, step through rows, read columns,
 * reset. Parameters are numbered from 1 and columns from 0, as in SQLite. Column reads apply to
 * the current row, so they belong after a step() that returned true.
 */
#include "model/SqliteStatement.h"

#include <sqlite3.h>

SqliteStatement::SqliteStatement(sqlite3* db, sqlite3_stmt* statement) : m_db(db), m_statement(statement) {}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_statement);
    // sqlite3_reset keeps the bindings; without this, a parameter not bound again would carry its
    // last value into the next run.
    sqlite3_clear_bindings(m_statement);
}

void SqliteStatement::bindNull(int index)
{
    sqlite3_bind_null(m_statement, index);
}

void SqliteStatement::bindText(int index, const QString& value)
{
    const QByteArray bytes = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which are gone when this method returns.
    sqlite3_bind_text(m_statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

void SqliteStatement::bindInteger(int index, qint64 value)
{
    sqlite3_bind_int64(m_statement, index, value);
}

void SqliteStatement::bindReal(int index, double value)
{
    sqlite3_bind_double(m_statement, index, value);
}

void SqliteStatement::bindBlob(int index, const QByteArray& value)
{
    // A zero-length blob stays a blob, not NULL: an empty bookmark is still a value.
    sqlite3_bind_blob64(m_statement, index, value.isEmpty() ? "" : value.constData(), sqlite3_uint64(value.size()),
                        SQLITE_TRANSIENT);
}

Result<bool> SqliteStatement::step()
{
    const int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    // Copied before the reset, because the message belongs to the connection and later calls can
    // replace it.
    const AppError error = lastError();
    sqlite3_reset(m_statement);
    return error;
}

// For statements whose rows do not matter: it steps once and drops any row. The bindings are
// cleared on success and failure alike, so bind again before each run.
Status SqliteStatement::run()
{
    Result<bool> stepped = step();
    reset();
    if (!stepped)
        return stepped.error();
    return std::nullopt;
}

// Needed to tell NULL from a real value, as integer() and real() read NULL as 0. Ask before
// reading the column, since a read may convert it.
bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

QString SqliteStatement::text(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    // The length is asked after sqlite3_column_text, so it counts the UTF-8 bytes. The string is a
    // copy and outlives the next step.
    return QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column));
}

qint64 SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

QByteArray SqliteStatement::blob(int column) const
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    // Copied, because SQLite's pointer is good only until the statement moves on.
    return QByteArray(data, sqlite3_column_bytes(m_statement, column));
}

QString SqliteStatement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_statement, column));
}

AppError SqliteStatement::lastError() const
{
    return {"SQLite", sqlite3_extended_errcode(m_db), QString::fromUtf8(sqlite3_errmsg(m_db)), {}};
}
