/*
 * Goes through a fixed list of table columns, collects the rows that still hold a key, and moves
 * each key into the secret store before clearing its column. A failure is added to the returned
 * list and the work goes on with the next key or column. The file is cleaned up at the end if at
 * least one key was moved.
 */
#include "model/SecretColumnMigration.h"

#include "model/Console.h"
#include "model/SecretStore.h"
#include "model/SqliteDatabase.h"

namespace {

struct KeyColumn {
    const char* table;
    const char* column;
};

const KeyColumn kKeyColumns[] = {{"AIServiceInstance", "apiKey"}, {"SystemSetting", "deepLAPIKey"}};

struct ClearKey {
    qint64 key;
    QString recordId;
    QString secret;
};

Result<QList<ClearKey>> clearKeys(SqliteDatabase& database, const KeyColumn& place)
{
    // Table and column names cannot be bound as parameters, so they are put into the text; they
    // come only from kKeyColumns. A NULL column fails the comparison and its row is left out.
    Result<SqliteStatement*> query = database.prepared(
        QString("SELECT pk, id, \"%1\" FROM \"%2\" WHERE \"%1\" <> ''").arg(place.column, place.table));
    if (!query)
        return query.error();
    // All rows are gathered before moveKey changes any, so the table is not updated while the
    // SELECT is still stepping through it.
    QList<ClearKey> found;
    for (;;) {
        Result<bool> row = query.value()->step();
        if (!row)
            return row.error();
        if (!row.value())
            break;
        found.append({query.value()->integer(0), query.value()->text(1), query.value()->text(2)});
    }
    query.value()->reset();
    return found;
}

Status moveKey(SqliteDatabase& database, SecretStore& secrets, const KeyColumn& place, const ClearKey& clear)
{
    Result<std::optional<QString>> held = secrets.read(clear.recordId);
    if (!held)
        return held.error();
    // A failed store returns before the UPDATE, so the column keeps its key. If the run stops
    // between the two steps, the next run finds the key already held and only clears the column.
    if (held.value().value_or(QString()).isEmpty())
        if (Status failed = secrets.store(clear.recordId, clear.secret))
            return failed;
    Result<SqliteStatement*> update =
        database.prepared(QString("UPDATE \"%1\" SET \"%2\" = '' WHERE pk = ?").arg(place.table, place.column));
    if (!update)
        return update.error();
    update.value()->bindInteger(1, clear.key);
    if (Status failed = update.value()->run())
        return failed;
    printLine(QString("Moved the key of %1 %2 from the store file into the secret store").arg(place.table, clear.recordId));
    return std::nullopt;
}

} // namespace

// Secure delete and a truncating checkpoint leave no copy of a moved key in the file's free space or
// in the write-ahead log.
QList<AppError> SecretColumnMigration::run(SqliteDatabase& database, SecretStore& secrets)
{
    QList<AppError> failures;
    int moved = 0;
    for (const KeyColumn& place : kKeyColumns) {
        Result<QList<ClearKey>> found = clearKeys(database, place);
        if (!found) {
            failures.append(found.error());
            continue;
        }
        // This has to come before the updates, because SQLite overwrites old content with zeros
        // only while the setting is on.
        if (!found.value().isEmpty())
            if (Status failed = database.execute("PRAGMA secure_delete = ON"))
                failures.append(*failed);
        for (const ClearKey& clear : found.value()) {
            if (Status failed = moveKey(database, secrets, place, clear))
                failures.append(*failed);
            else
                ++moved;
        }
    }
    if (moved > 0)
        for (const char* sql : {"PRAGMA wal_checkpoint(TRUNCATE)", "PRAGMA secure_delete = OFF"})
            if (Status failed = database.execute(sql))
                failures.append(*failed);
    return failures;
}
