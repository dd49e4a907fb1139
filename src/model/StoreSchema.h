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
    // Sets the connection's journal and safety modes, then creates the tables in an empty file
    // or checks the version recorded in an existing one.
    static Status prepare(SqliteDatabase& database);

private:
    static Status configure(SqliteDatabase& database);
    static Status create(SqliteDatabase& database);
};
