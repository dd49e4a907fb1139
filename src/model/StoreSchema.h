#pragma once

#include "model/RecordKind.h"
#include "model/Result.h"
#include "model/StoreTable.h"

class SqliteDatabase;

// The store's tables (schema version "1.0.0") and the setup of a freshly opened connection.
class StoreSchema {
public:
    static QString version();
    static const StoreTable& table(RecordKind kind);
    // Checks the version recorded in an existing file, then sets the connection's journal and safety
    // modes and creates the tables in an empty file, or adds the columns an older file lacks, rebuilds a
    // damaged library index and installs it where it is missing, each in a write transaction that looks again
    // inside it, so processes opening one store at once each find it whole. A file of another version is not
    // modified.
    static Status prepare(SqliteDatabase& database);

private:
    static Result<bool> hasMetadata(SqliteDatabase& database);
    static Status makeTables(SqliteDatabase& database);
    static Status makeOrCompleteTables(SqliteDatabase& database);
    static Status checkVersion(SqliteDatabase& database);
    static Status configure(SqliteDatabase& database);
    static Status create(SqliteDatabase& database);
    static Status addMissingColumns(SqliteDatabase& database);
};
