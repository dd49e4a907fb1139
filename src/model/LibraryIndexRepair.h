#pragma once

#include "model/Result.h"

class SqliteDatabase;

// Damage met in the store is told apart: in the library index, which is derived from the records and rebuilt
// apart from them, or in a table of the records themselves, which is reported as that and left alone.
class LibraryIndexRepair {
public:
    // Whether an error is SQLite's word for damage (a malformed page or record).
    static bool isDamage(const AppError& error);
    // On opening: an index table that cannot be opened, damaged or missing a part, is rebuilt, unless the records'
    // own tables are damaged too, which is returned.
    static Status checkOnOpening(SqliteDatabase& database);
    // After damage was met: the index is rebuilt, to be filled again, when the records' tables are whole;
    // otherwise the damaged table is named in the error returned and nothing is changed.
    static Status repair(SqliteDatabase& database, const AppError& met);
    // Whether the index was rebuilt since this was last asked (by any connection); asking clears it.
    static Result<bool> takeRebuilt(SqliteDatabase& database);
    // What the user reads once the index is being rebuilt.
    static QString rebuiltNotice();

private:
    static Status rebuild(SqliteDatabase& database, const AppError& met, bool onlyIfProbeFails);
    // The first of the records' tables the store's own check finds damaged, as an error for the user.
    static Status damagedRecordTable(SqliteDatabase& database);
};
