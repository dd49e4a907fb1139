#pragma once

#include "model/Result.h"

#include <QString>

class SqliteDatabase;

// The library's full-text index: every segment's text, translation and speaker name in a word index
// (case and diacritics ignored) and, for segments in scripts without spaces, a trigram index; every job's
// title and description in a word index of their own. Triggers on the indexed tables write it in the same
// transaction as the rows, whatever code writes them.
//
// A store that had no index gets the tables and its jobs' rows at once, and its segments' rows by fill(), a
// batch at a time, while the store is in use; rows written meanwhile are indexed by the triggers and skipped
// by the fill.
class LibraryIndexSchema {
public:
    static constexpr const char* wordTable = "SegmentSearch";
    static constexpr const char* trigramTable = "SegmentTrigram";
    static constexpr const char* jobTable = "JobSearch";
    static constexpr const char* indexTables[] = {wordTable, trigramTable, jobTable};
    // How the word indexes split text into words: case and diacritics ignored.
    static constexpr const char* wordTokenizer = "unicode61 remove_diacritics 2";
    // Segment key, job key, text, translation, speaker name: what the index holds for each segment.
    static constexpr const char* sourceView = "SegmentSearchSource";

    // Creates whatever of the index is missing; an empty store's index is complete at once.
    static Status install(SqliteDatabase& database);
    // Drops the index (tables and triggers), damaged or not, and installs it again, to be filled; no other row
    // changes.
    static Status reinstall(SqliteDatabase& database);
    // The same statements, for a transaction of the caller's.
    static QString reinstallSql();
    // Opens each index table there is, which reads its structure: fails where the index is damaged or has lost
    // one of its own tables.
    static Status probe(SqliteDatabase& database);
    // Drops the index, leaving the store as one from before it.
    static Status uninstall(SqliteDatabase& database);
    // Whether rows are still waiting to be indexed.
    static Result<bool> needsFill(SqliteDatabase& database);
    // Indexes the next rows in one transaction and returns the share of the store indexed so far
    // (1 when the index is complete).
    static Result<double> fillBatch(SqliteDatabase& database, int rows);

private:
    static QString segmentIndexSql();
    static QString jobIndexSql();
    static QString dropSql();
    static Result<QString> missingPartsSql(SqliteDatabase& database);
    static Result<bool> hasTable(SqliteDatabase& database, const char* name);
};
