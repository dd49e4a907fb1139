#include "model/LibraryIndexSchema.h"

#include "model/SqliteDatabase.h"
#include "model/UnspacedScript.h"

#include <QStringList>

namespace {

// Where the fill has got to: the last segment key it indexed, absent once the index is complete.
const char* const kCursorKey = "libraryIndexFilledTo";

QString indexRowsSql(const QString& condition)
{
    return QString("INSERT INTO SegmentTrigram(rowid, text, translation, speaker) "
                   "SELECT pk, text, translation, speaker FROM SegmentSearchSource WHERE %1 AND "
                   "(text || ' ' || translation || ' ' || speaker) GLOB '%2';"
                   "INSERT INTO SegmentSearch(rowid, text, translation, speaker) "
                   "SELECT pk, text, translation, speaker FROM SegmentSearchSource WHERE %1;")
        .arg(condition, UnspacedScript::globPattern());
}

QString unindexRowsSql(const QString& condition)
{
    return QString("DELETE FROM SegmentSearch WHERE rowid IN (SELECT pk FROM TranscribeSegment WHERE %1);"
                   "DELETE FROM SegmentTrigram WHERE rowid IN (SELECT pk FROM TranscribeSegment WHERE %1);")
        .arg(condition);
}

// Once the index is complete a save merges none of its segments: a level is merged only when it holds 16
// (the index's crisis merge), so an edit no longer pays, now and then, for merging what the fill wrote.
QString mergeOnlyInCrisisSql()
{
    return QString("INSERT INTO SegmentSearch(SegmentSearch, rank) SELECT 'automerge', 0 WHERE NOT EXISTS "
                   "(SELECT 1 FROM StoreMetadata WHERE key = '%1') AND NOT EXISTS "
                   "(SELECT 1 FROM SegmentSearch_config WHERE k = 'automerge');")
        .arg(kCursorKey);
}

QString reindexRowsSql(const QString& condition)
{
    return unindexRowsSql(condition) + indexRowsSql(condition);
}

Status inTransaction(SqliteDatabase& database, const QString& sql)
{
    if (Status failed = database.execute("BEGIN IMMEDIATE;" + sql + "COMMIT;")) {
        database.execute("ROLLBACK");
        return failed;
    }
    return std::nullopt;
}

} // namespace

QString LibraryIndexSchema::segmentIndexSql()
{
    QString sql =
        "CREATE VIEW SegmentSearchSource AS SELECT s.pk AS pk, s.job AS job, s.text AS text, "
        "coalesce(s.translatedText, '') AS translation, coalesce(p.name, '') AS speaker "
        "FROM TranscribeSegment s LEFT JOIN SegmentSpeaker p ON p.pk = s.speaker;"
        "CREATE VIRTUAL TABLE SegmentSearch USING fts5(text, translation, speaker, tokenize = '"
        + QString(wordTokenizer) + "');"
        "CREATE VIRTUAL TABLE SegmentTrigram USING fts5(text, translation, speaker, tokenize = 'trigram');";
    sql += "CREATE TRIGGER SegmentSearch_insert AFTER INSERT ON TranscribeSegment BEGIN "
        + indexRowsSql("pk = new.pk") + " END;";
    // An upsert sets every column, so only a real change reindexes.
    sql += "CREATE TRIGGER SegmentSearch_update AFTER UPDATE OF text, translatedText, speaker ON TranscribeSegment "
           "WHEN old.text IS NOT new.text OR old.translatedText IS NOT new.translatedText "
           "OR old.speaker IS NOT new.speaker BEGIN "
        + reindexRowsSql("pk = new.pk") + " END;";
    sql += "CREATE TRIGGER SegmentSearch_delete AFTER DELETE ON TranscribeSegment BEGIN "
           "DELETE FROM SegmentSearch WHERE rowid = old.pk; DELETE FROM SegmentTrigram WHERE rowid = old.pk; END;";
    // A segment may be saved before the speaker row it names, so a speaker's arrival reindexes too.
    const QString spokenBy = "pk IN (SELECT pk FROM TranscribeSegment WHERE speaker = %1.pk)";
    sql += "CREATE TRIGGER SpeakerSearch_insert AFTER INSERT ON SegmentSpeaker BEGIN "
        + reindexRowsSql(spokenBy.arg("new")) + " END;";
    sql += "CREATE TRIGGER SpeakerSearch_update AFTER UPDATE OF name ON SegmentSpeaker "
           "WHEN old.name IS NOT new.name BEGIN "
        + reindexRowsSql(spokenBy.arg("new")) + " END;";
    sql += "CREATE TRIGGER SpeakerSearch_delete AFTER DELETE ON SegmentSpeaker BEGIN "
        + reindexRowsSql(spokenBy.arg("old")) + " END;";
    return sql;
}

// A library holds thousands of jobs, not millions of segments: their titles are indexed at once, and text in
// scripts without spaces is found by scanning them.
QString LibraryIndexSchema::jobIndexSql()
{
    const QString indexJob = "INSERT INTO JobSearch(rowid, title, description) "
                             "VALUES (new.pk, new.title, coalesce(new.desc, ''));";
    return "CREATE VIRTUAL TABLE JobSearch USING fts5(title, description, tokenize = '" + QString(wordTokenizer)
        + "');"
           "CREATE TRIGGER JobSearch_insert AFTER INSERT ON TranscribeJob BEGIN "
        + indexJob
        + " END;"
          "CREATE TRIGGER JobSearch_update AFTER UPDATE OF title, desc ON TranscribeJob "
          "WHEN old.title IS NOT new.title OR old.desc IS NOT new.desc BEGIN "
          "DELETE FROM JobSearch WHERE rowid = old.pk; "
        + indexJob
        + " END;"
          "CREATE TRIGGER JobSearch_delete AFTER DELETE ON TranscribeJob BEGIN "
          "DELETE FROM JobSearch WHERE rowid = old.pk; END;"
          "INSERT INTO JobSearch(rowid, title, description) SELECT pk, title, coalesce(desc, '') FROM TranscribeJob;";
}

// Each index table is taken out by dropping its own tables and then its entry in the schema, never through
// the index module: a damaged index cannot be opened, and so could not be dropped the ordinary way.
QString LibraryIndexSchema::dropSql()
{
    QString sql = "DROP TRIGGER IF EXISTS SegmentSearch_insert; DROP TRIGGER IF EXISTS SegmentSearch_update;"
                  "DROP TRIGGER IF EXISTS SegmentSearch_delete; DROP TRIGGER IF EXISTS SpeakerSearch_insert;"
                  "DROP TRIGGER IF EXISTS SpeakerSearch_update; DROP TRIGGER IF EXISTS SpeakerSearch_delete;"
                  "DROP TRIGGER IF EXISTS JobSearch_insert; DROP TRIGGER IF EXISTS JobSearch_update;"
                  "DROP TRIGGER IF EXISTS JobSearch_delete; DROP VIEW IF EXISTS SegmentSearchSource;";
    QStringList names;
    for (const char* table : indexTables) {
        for (const char* part : {"data", "idx", "content", "docsize", "config"})
            sql += QString("DROP TABLE IF EXISTS %1_%2;").arg(QLatin1String(table), QLatin1String(part));
        names << QString("'%1'").arg(QLatin1String(table));
    }
    return sql + "PRAGMA writable_schema = ON; DELETE FROM sqlite_master WHERE type = 'table' AND name IN ("
        + names.join(", ") + "); PRAGMA writable_schema = RESET;";
}

// A store indexed before jobs were gets their part alone, its segments staying indexed; a complete index
// stops merging on each save. What is missing is asked inside the write transaction, since another process
// opening the store at the same moment may have installed it already.
Status LibraryIndexSchema::install(SqliteDatabase& database)
{
    if (Status failed = database.execute("BEGIN IMMEDIATE"))
        return failed;
    Result<QString> sql = missingPartsSql(database);
    Status failed = sql ? database.execute(sql.value() + mergeOnlyInCrisisSql() + "COMMIT;") : sql.error();
    if (failed)
        database.execute("ROLLBACK");
    return failed;
}

Result<QString> LibraryIndexSchema::missingPartsSql(SqliteDatabase& database)
{
    QString sql;
    Result<bool> segments = hasTable(database, wordTable);
    if (!segments)
        return segments.error();
    if (!segments.value())
        sql += segmentIndexSql()
            + QString("INSERT OR REPLACE INTO StoreMetadata (key, value) "
                      "SELECT '%1', '0' WHERE EXISTS (SELECT 1 FROM TranscribeSegment);")
                  .arg(kCursorKey);
    Result<bool> jobs = hasTable(database, jobTable);
    if (!jobs)
        return jobs.error();
    if (!jobs.value())
        sql += jobIndexSql();
    return sql;
}

Status LibraryIndexSchema::reinstall(SqliteDatabase& database)
{
    return inTransaction(database, reinstallSql());
}

QString LibraryIndexSchema::reinstallSql()
{
    return dropSql() + segmentIndexSql() + jobIndexSql()
        + QString("INSERT OR REPLACE INTO StoreMetadata (key, value) VALUES ('%1', '0');").arg(kCursorKey);
}

// Opening an index table reads its structure; a damaged or missing part of it fails here.
Status LibraryIndexSchema::probe(SqliteDatabase& database)
{
    for (const char* table : indexTables) {
        Result<bool> present = hasTable(database, table);
        if (!present)
            return present.error();
        if (present.value())
            if (Status failed = database.execute(QString("SELECT rowid FROM %1 WHERE rowid = 0").arg(QLatin1String(table))))
                return failed;
    }
    return std::nullopt;
}

Status LibraryIndexSchema::uninstall(SqliteDatabase& database)
{
    return inTransaction(database,
                         dropSql() + QString("DELETE FROM StoreMetadata WHERE key = '%1';").arg(kCursorKey));
}

Result<bool> LibraryIndexSchema::hasTable(SqliteDatabase& database, const char* name)
{
    Result<std::optional<QString>> present = database.queryText(
        QString("SELECT name FROM sqlite_master WHERE type = 'table' AND name = '%1'").arg(QLatin1String(name)));
    if (!present)
        return present.error();
    return present.value().has_value();
}

Result<bool> LibraryIndexSchema::needsFill(SqliteDatabase& database)
{
    Result<std::optional<QString>> cursor =
        database.queryText(QString("SELECT value FROM StoreMetadata WHERE key = '%1'").arg(kCursorKey));
    if (!cursor)
        return cursor.error();
    return cursor.value().has_value();
}

// Rows the triggers indexed already are skipped, so none is indexed twice.
Result<double> LibraryIndexSchema::fillBatch(SqliteDatabase& database, int rows)
{
    if (Status failed = database.execute("BEGIN IMMEDIATE"))
        return *failed;
    auto fail = [&database](const AppError& error) -> Result<double> {
        database.execute("ROLLBACK");
        return error;
    };
    Result<std::optional<QString>> cursor =
        database.queryText(QString("SELECT value FROM StoreMetadata WHERE key = '%1'").arg(kCursorKey));
    if (!cursor)
        return fail(cursor.error());
    if (!cursor.value()) {
        database.execute("ROLLBACK");
        return 1.0;
    }
    const qint64 from = cursor.value()->toLongLong();
    Result<std::optional<QString>> last = database.queryText(
        QString("SELECT coalesce((SELECT pk FROM TranscribeSegment WHERE pk > %1 ORDER BY pk LIMIT 1 OFFSET %2), "
                "(SELECT max(pk) FROM TranscribeSegment), 0)")
            .arg(from)
            .arg(rows - 1));
    if (!last)
        return fail(last.error());
    const qint64 to = last.value().value_or("0").toLongLong();
    const QString condition = QString("pk > %1 AND pk <= %2 AND NOT EXISTS "
                                      "(SELECT 1 FROM SegmentSearch WHERE rowid = SegmentSearchSource.pk)")
                                  .arg(from)
                                  .arg(to);
    QString sql = indexRowsSql(condition);
    const bool done = to <= from;
    sql += done ? QString("DELETE FROM StoreMetadata WHERE key = '%1';").arg(kCursorKey) + mergeOnlyInCrisisSql()
                : QString("UPDATE StoreMetadata SET value = '%1' WHERE key = '%2';").arg(to).arg(kCursorKey);
    if (Status failed = database.execute(sql))
        return fail(*failed);
    if (Status failed = database.execute("COMMIT"))
        return fail(*failed);
    if (done)
        return 1.0;
    Result<std::optional<QString>> top = database.queryText("SELECT coalesce(max(pk), 1) FROM TranscribeSegment");
    if (!top)
        return top.error();
    return std::min(0.99, double(to) / std::max<qint64>(1, top.value().value_or("1").toLongLong()));
}
