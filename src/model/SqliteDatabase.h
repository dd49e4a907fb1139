#pragma once

#include "model/Result.h"
#include "model/SqliteStatement.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

// One connection to an SQLite file, with its prepared statements kept for reuse.
class SqliteDatabase {
public:
    // How long a statement waits for another connection's write transaction before failing as busy.
    static constexpr int busyCeilingMs = 120000;

    static Result<std::unique_ptr<SqliteDatabase>> open(const QString& path);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Runs one or more statements that return no rows.
    Status execute(const QString& sql);
    // A cached statement, reset and ready for new bindings.
    Result<SqliteStatement*> prepared(const QString& sql);
    // A single text value from a query, or nothing when it returns no row.
    Result<std::optional<QString>> queryText(const QString& sql);

    // From here on a statement stops with SQLITE_INTERRUPT as soon as cancelled() returns true; it is
    // asked from this connection's thread every few thousand steps.
    void setCancellation(std::function<bool()> cancelled);

    AppError lastError() const;
    // Whether an error is about the row being written (a constraint, a value the column cannot hold)
    // rather than about the database.
    static bool refusesRow(const AppError& error);

private:
    explicit SqliteDatabase(sqlite3* db);

    sqlite3* m_db;
    QHash<QString, std::shared_ptr<SqliteStatement>> m_statements;
    std::function<bool()> m_cancelled;
};
