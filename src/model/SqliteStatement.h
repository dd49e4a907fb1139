#pragma once

#include "model/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// One prepared statement. Bind indexes start at 1, column indexes at 0 (SQLite's own convention).
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, sqlite3_stmt* statement);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void reset();

    void bindNull(int index);
    void bindText(int index, const QString& value);
    void bindInteger(int index, qint64 value);
    void bindReal(int index, double value);
    void bindBlob(int index, const QByteArray& value);

    // True when a row is ready, false when the statement is done.
    Result<bool> step();
    // Runs a statement that returns no rows.
    Status run();

    bool isNull(int column) const;
    QString text(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    QByteArray blob(int column) const;
    QString columnName(int column) const;

private:
    AppError lastError() const;

    sqlite3* m_db;
    sqlite3_stmt* m_statement;
};
