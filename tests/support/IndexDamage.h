#pragma once

#include "model/SqliteDatabase.h"

#include <QString>

// The ways a store's library index is found damaged or part of it missing, each made with SQL on a store no
// program has open. The index's own data table cut short at its leaves leaves it openable; cut short from its
// structure on, emptied, or without its settings table, it cannot be opened at all.
struct IndexDamage {
    const char* name;
    const char* sql;
};

inline constexpr IndexDamage kIndexDamages[] = {
    {"leavesCutShort", "UPDATE SegmentSearch_data SET block = substr(block, 1, length(block) / 2) WHERE id > 10"},
    {"everyBlockCutShort", "UPDATE SegmentSearch_data SET block = substr(block, 1, length(block) / 2);"
                           "UPDATE SegmentTrigram_data SET block = substr(block, 1, length(block) / 2);"
                           "UPDATE JobSearch_data SET block = substr(block, 1, length(block) / 2)"},
    {"dataEmptied", "DELETE FROM SegmentSearch_data"},
    {"settingsMissing", "DROP TABLE JobSearch_config"},
};

// Damages the index of the store at path; returns why it could not.
inline Status damageIndex(const QString& path, const IndexDamage& damage)
{
    Result<std::unique_ptr<SqliteDatabase>> database = SqliteDatabase::open(path);
    if (!database)
        return database.error();
    return database.value()->execute(damage.sql);
}

// Opens each of the index's tables, which reads its structure; returns why one could not be opened.
inline Status openIndex(SqliteDatabase& database)
{
    return database.execute("SELECT rowid FROM SegmentSearch WHERE rowid = 0;"
                            "SELECT rowid FROM SegmentTrigram WHERE rowid = 0;"
                            "SELECT rowid FROM JobSearch WHERE rowid = 0;");
}

// What the user reads once a damaged index is being rebuilt.
inline const char* const kIndexRebuiltNotice =
    "The library index was damaged and is being rebuilt; your transcripts are unchanged.";
