#include "model/LibraryIndexRepair.h"

#include "model/Console.h"
#include "model/LibraryIndexSchema.h"
#include "model/SqliteDatabase.h"
#include "model/StoreSchema.h"

#include <QStringList>

#include <sqlite3.h>

namespace {

// Left in the store by a rebuild, so the window hears of one that a save or another process made.
const char* const kRebuiltKey = "libraryIndexRebuilt";

QStringList recordTables()
{
    QStringList names{"StoreMetadata"};
    for (RecordKind kind : kAllRecordKinds)
        names << QLatin1String(StoreSchema::table(kind).name);
    return names;
}

// A probe that fails because a part is missing says so with a plain error, not a damage code.
bool probeFound(const AppError& error)
{
    const int primary = error.code & 0xff;
    return error.domain == QLatin1String("SQLite") && (primary == SQLITE_CORRUPT || primary == SQLITE_ERROR);
}

// The check's report names the database on a line of its own before what it found.
QString firstFinding(const QString& report)
{
    for (const QString& line : report.split('\n'))
        if (!line.startsWith("***") && !line.trimmed().isEmpty())
            return line.trimmed();
    return report;
}

} // namespace

bool LibraryIndexRepair::isDamage(const AppError& error)
{
    return error.domain == QLatin1String("SQLite") && (error.code & 0xff) == SQLITE_CORRUPT;
}

Status LibraryIndexRepair::checkOnOpening(SqliteDatabase& database)
{
    const Status failed = LibraryIndexSchema::probe(database);
    if (!failed)
        return std::nullopt;
    if (!probeFound(*failed))
        return failed;
    if (Status damaged = damagedRecordTable(database))
        return damaged;
    return rebuild(database, *failed, true);
}

Status LibraryIndexRepair::repair(SqliteDatabase& database, const AppError& met)
{
    if (Status damaged = damagedRecordTable(database))
        return damaged;
    return rebuild(database, met, false);
}

// Another process that opened the store at the same moment may have rebuilt it already: the probe is asked
// again inside the write transaction.
Status LibraryIndexRepair::rebuild(SqliteDatabase& database, const AppError& met, bool onlyIfProbeFails)
{
    if (Status failed = database.execute("BEGIN IMMEDIATE"))
        return failed;
    if (onlyIfProbeFails && !LibraryIndexSchema::probe(database)) {
        database.execute("ROLLBACK");
        return std::nullopt;
    }
    printLine("The library index is damaged (" + met.description + "); rebuilding it");
    Status failed = database.execute(
        LibraryIndexSchema::reinstallSql()
        + QString("INSERT OR REPLACE INTO StoreMetadata (key, value) VALUES ('%1', '1');").arg(kRebuiltKey));
    if (!failed)
        failed = database.execute("COMMIT");
    if (!failed)
        return std::nullopt;
    database.execute("ROLLBACK");
    return AppError{failed->domain, failed->code,
                    "The library index is damaged and could not be rebuilt: " + failed->description, {}};
}

// Asked before every search, so it writes only when there is something to clear.
Result<bool> LibraryIndexRepair::takeRebuilt(SqliteDatabase& database)
{
    Result<std::optional<QString>> left =
        database.queryText(QString("SELECT value FROM StoreMetadata WHERE key = '%1'").arg(kRebuiltKey));
    if (!left)
        return left.error();
    if (!left.value())
        return false;
    if (Status failed = database.execute(QString("DELETE FROM StoreMetadata WHERE key = '%1'").arg(kRebuiltKey)))
        return *failed;
    return true;
}

QString LibraryIndexRepair::rebuiltNotice()
{
    return "The library index was damaged and is being rebuilt; your transcripts are unchanged.";
}

// The check reads every page of each table and its indexes; it runs only once damage has been met.
Status LibraryIndexRepair::damagedRecordTable(SqliteDatabase& database)
{
    for (const QString& table : recordTables()) {
        Result<std::optional<QString>> verdict = database.queryText(QString("PRAGMA integrity_check(%1)").arg(table));
        QString found;
        if (!verdict)
            found = verdict.error().description;
        else if (verdict.value().value_or("ok") != QLatin1String("ok"))
            found = firstFinding(*verdict.value());
        if (!found.isEmpty())
            return AppError{"Store", SQLITE_CORRUPT,
                            QString("The store itself is damaged, in its %1 table (%2): records there may not be "
                                    "readable, and the library index was left as it was")
                                .arg(table, found),
                            {}};
    }
    return std::nullopt;
}
