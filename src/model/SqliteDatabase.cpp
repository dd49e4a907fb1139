/*
 * Wraps one SQLite connection and turns its failures into AppError values. open() sets up the
 * connection, prepared() compiles each SQL text once and hands out the cached statement, and
 * queryText() builds on that. Statements belong to the cache, so the pointers handed out are valid
 * only as long as the database object.
 */
#include "model/SqliteDatabase.h"

#include <sqlite3.h>

SqliteDatabase::SqliteDatabase(sqlite3* db) : m_db(db) {}

SqliteDatabase::~SqliteDatabase()
{
    // Statements are finalized first; a connection with live statements would stay open after
    // sqlite3_close_v2.
    m_statements.clear();
    sqlite3_close_v2(m_db);
}

Result<std::unique_ptr<SqliteDatabase>> SqliteDatabase::open(const QString& path)
{
    sqlite3* db = nullptr;
    // NOMUTEX leaves out the connection's own lock, so two threads must not use it at the same
    // time.
    const int code = sqlite3_open_v2(path.toUtf8().constData(), &db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        AppError error{"SQLite", code,
                       QString("Cannot open %1: %2").arg(path, db ? QString::fromUtf8(sqlite3_errmsg(db))
                                                                  : QString::fromUtf8(sqlite3_errstr(code))),
                       {}};
        // SQLite usually hands back a connection even when opening fails. It is closed only after
        // its message has been copied; closing null does nothing.
        sqlite3_close_v2(db);
        return error;
    }
    sqlite3_extended_result_codes(db, 1);
    // Other processes (the window, command-line runs) and the library index's second connection write in short
    // transactions; a write waits its turn, and only a writer that hangs makes it wait this long.
    sqlite3_busy_timeout(db, busyCeilingMs);
    return std::unique_ptr<SqliteDatabase>(new SqliteDatabase(db));
}

Status SqliteDatabase::execute(const QString& sql)
{
    char* message = nullptr;
    const int code = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (code == SQLITE_OK)
        return std::nullopt;
    AppError error{"SQLite", code, QString::fromUtf8(message ? message : sqlite3_errstr(code)), {}};
    // SQLite allocated the message, so SQLite must free it, after the copy above.
    sqlite3_free(message);
    return error;
}

Result<SqliteStatement*> SqliteDatabase::prepared(const QString& sql)
{
    auto found = m_statements.constFind(sql);
    if (found != m_statements.constEnd()) {
        // The same SQL gives the same statement, so asking again ends any reading still under way
        // through an earlier pointer and clears its bindings.
        found.value()->reset();
        return found.value().get();
    }
    sqlite3_stmt* statement = nullptr;
    const QByteArray bytes = sql.toUtf8();
    if (sqlite3_prepare_v3(m_db, bytes.constData(), int(bytes.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr)
        != SQLITE_OK)
        return lastError();
    auto wrapped = std::make_shared<SqliteStatement>(m_db, statement);
    m_statements.insert(sql, wrapped);
    return wrapped.get();
}

Result<std::optional<QString>> SqliteDatabase::queryText(const QString& sql)
{
    Result<SqliteStatement*> statement = prepared(sql);
    if (!statement)
        return statement.error();
    Result<bool> row = statement.value()->step();
    if (!row)
        return row.error();
    std::optional<QString> value;
    if (row.value())
        value = statement.value()->text(0);
    // Ends the read once the text is copied; a statement left on its row would keep its read
    // transaction open.
    statement.value()->reset();
    return value;
}

void SqliteDatabase::setCancellation(std::function<bool()> cancelled)
{
    // Stored before the handler is installed, since the handler calls it without checking; it must
    // hold a callable.
    m_cancelled = std::move(cancelled);
    sqlite3_progress_handler(
        m_db, 4000, [](void* self) { return static_cast<SqliteDatabase*>(self)->m_cancelled() ? 1 : 0; }, this);
}

AppError SqliteDatabase::lastError() const
{
    return {"SQLite", sqlite3_extended_errcode(m_db), QString::fromUtf8(sqlite3_errmsg(m_db)), {}};
}

bool SqliteDatabase::refusesRow(const AppError& error)
{
    if (error.domain != QLatin1String("SQLite"))
        return false;
    // Extended codes keep the primary code in the low byte: 2067, a unique constraint, is 8 * 256
    // + 19, and 19 is SQLITE_CONSTRAINT.
    const int primary = error.code & 0xff;
    return primary == SQLITE_CONSTRAINT || primary == SQLITE_MISMATCH || primary == SQLITE_TOOBIG;
}
