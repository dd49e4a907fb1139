/*
 * Describes the store's tables and brings an open database to the point where records can be read
 * and written. prepare() is the entry: it checks the version, sets the connection's modes, makes
 * or completes the tables in one write transaction, then sees to the library index. The same table
 * descriptions serve creation, upgrade and the statements built by StoreTable. A Status holds an
 * error or nothing, so "if (Status status = ...)" is entered on failure.
 */
#include "model/StoreSchema.h"

#include "model/LibraryIndexRepair.h"
#include "model/LibraryIndexSchema.h"
#include "model/SqliteDatabase.h"

#include <QStringList>

namespace {

// Its presence marks a file that has been set up. It is not in kTables, since it holds key and
// value rows and no records.
const char* const kMetadataTable = "StoreMetadata";

// table() indexes this array by the RecordKind value, so entries must stand in the enumeration's
// order. Fields are matched by position too, as SystemSetting::writeFields() shows. A name is the
// stored one, spelling included: after a rename here, addMissingColumns() would take the column
// for missing and leave the old values behind. A field added later has to be nullable or carry a
// non-null default, because SQLite refuses to add a bare NOT NULL column; to give old rows a value
// worked out from their data, set its fill as well.
const StoreTable kTables[] = {
    {RecordKind::transcribeJob,
     "TranscribeJob",
     {},
     {{"type", "TEXT NOT NULL"},
      {"model", "TEXT"},
      {"language", "TEXT"},
      {"processMode", "TEXT NOT NULL DEFAULT 'segments'"},
      {"jobStatus", "TEXT NOT NULL DEFAULT 'pending'"},
      {"errorMsg", "TEXT"},
      {"title", "TEXT NOT NULL"},
      {"desc", "TEXT"},
      {"urlStr", "TEXT NOT NULL"},
      {"audioFileName", "TEXT"},
      {"transcription", "TEXT"},
      {"displayMode", "TEXT NOT NULL"},
      {"fontSize", "INTEGER NOT NULL"},
      {"showTimestamps", "INTEGER NOT NULL"},
      {"translateEngine", "TEXT NOT NULL"},
      {"translateLanguge", "TEXT"},
      {"appName", "TEXT"},
      {"appBundleId", "TEXT"},
      {"showTranslate", "INTEGER NOT NULL"},
      {"showVideoSubtitle", "INTEGER NOT NULL"},
      {"autoScroll", "INTEGER NOT NULL"},
      {"dateCreated", "INTEGER NOT NULL"},
      {"dateUpdated", "INTEGER NOT NULL"},
      {"showSpeakers", "INTEGER NOT NULL"},
      {"showMilliseconds", "INTEGER NOT NULL"},
      {"showFavOnly", "INTEGER NOT NULL"},
      {"notes", "TEXT NOT NULL"},
      {"duration", "REAL DEFAULT 0"},
      {"bookmarkData", "BLOB"},
      {"sourceUrl", "TEXT"},
      {"isBatchVirtualJob", "INTEGER DEFAULT 0"},
      {"batchId", "TEXT"},
      {"batchType", "TEXT"},
      {"batchSourceFolderUrlStr", "TEXT"},
      {"autoDetectNewFiles", "INTEGER DEFAULT 0"},
      {"autoExport", "INTEGER DEFAULT 0"},
      {"autoExportFormat", "TEXT"},
      {"autoExportToSourcePath", "INTEGER DEFAULT 1"},
      {"autoExportFolderUrlStr", "TEXT"},
      // Stores from before it: a job's translations are taken to be of the target it has now.
      {"translatedLanguage", "TEXT",
       "UPDATE TranscribeJob SET translatedLanguage = translateLanguge "
       "WHERE pk IN (SELECT job FROM TranscribeSegment WHERE translatedText IS NOT NULL)"},
      // Jobs finished before it name no device.
      {"computeDevice", "TEXT"},
      // Jobs from before it take the settings' vocabulary.
      {"vocabulary", "TEXT"}},
     {"dateCreated"}},
    {RecordKind::sottovoxModel,
     "SottovoxModel",
     {},
     {{"name", "TEXT NOT NULL"},
      {"isDownloaded", "INTEGER NOT NULL"},
      {"volumn", "TEXT NOT NULL"},
      {"filename", "TEXT NOT NULL"},
      {"desc", "TEXT"},
      {"downloadedAt", "INTEGER"},
      {"modelFolderName", "TEXT"}},
     {}},
    {RecordKind::transcribeSegment,
     "TranscribeSegment",
     {{"job", RecordKind::transcribeJob, true}, {"speaker", RecordKind::segmentSpeaker, false}},
     {{"position", "INTEGER NOT NULL"},
      {"text", "TEXT NOT NULL"},
      {"start", "REAL NOT NULL"},
      {"end", "REAL NOT NULL"},
      {"duration", "REAL NOT NULL"},
      {"favorite", "INTEGER NOT NULL"},
      {"originalText", "TEXT NOT NULL"},
      {"translatedText", "TEXT"}},
     {"job", "speaker"}},
    {RecordKind::segmentSpeaker,
     "SegmentSpeaker",
     {{"job", RecordKind::transcribeJob, true}},
     {{"name", "TEXT NOT NULL"}, {"color", "TEXT"}, {"index", "INTEGER NOT NULL"}, {"display", "INTEGER"}},
     {"job"}},
    {RecordKind::systemSetting,
     "SystemSetting",
     {},
     {{"useGPU", "INTEGER NOT NULL DEFAULT 0"},
      {"defaultModelID", "TEXT NOT NULL DEFAULT 'tiny'"},
      {"defaultLanguageID", "TEXT DEFAULT 'auto'"},
      {"defaultMicID", "TEXT DEFAULT ''"},
      {"translateEngine", "TEXT NOT NULL DEFAULT 'apple'"},
      {"deepLAPIKey", "TEXT"},
      {"deepLPlan", "TEXT NOT NULL DEFAULT 'free'"},
      {"theme", "TEXT NOT NULL DEFAULT 'auto'"},
      {"audioSaveBookmark", "BLOB"},
      {"audioEncoder", "TEXT NOT NULL DEFAULT 'neural'"},
      {"textDecoder", "TEXT NOT NULL DEFAULT 'neural'"},
      {"promptPrefill", "INTEGER NOT NULL DEFAULT 1"},
      {"cachePrefill", "INTEGER NOT NULL DEFAULT 1"},
      {"temperature", "REAL NOT NULL DEFAULT 0"},
      {"parakeetComputeUnits", "TEXT DEFAULT 'neural'"},
      {"detectMeetings", "INTEGER DEFAULT 1"},
      {"autoStartRecordingForMeetings", "INTEGER DEFAULT 0"},
      {"useMicForMeetingRecording", "INTEGER DEFAULT 0"},
      {"autoTranscribeAfterRecording", "INTEGER DEFAULT 0"},
      {"useSystemInstalledTools", "INTEGER DEFAULT 0"},
      {"downloadHighestResolution", "INTEGER DEFAULT 0"},
      {"useGPUWhisperCpp", "INTEGER DEFAULT 1"},
      {"temperatureWhisperCpp", "REAL DEFAULT 0"},
      {"autoStartTranscribeOnImport", "INTEGER DEFAULT 1"},
      {"useLLMSummarization", "INTEGER DEFAULT 0"},
      {"whisperCppDecodingStrategy", "TEXT DEFAULT 'greedy'"},
      {"whisperCppBeamSize", "INTEGER DEFAULT 5"},
      {"autoExportAfterMeetingTranscribe", "INTEGER DEFAULT 0"},
      {"meetingAutoExportFormats", "TEXT DEFAULT 'Text'"},
      {"enableNotifications", "INTEGER DEFAULT 0"}},
     {}},
    {RecordKind::aiServiceInstance,
     "AIServiceInstance",
     {},
     {{"name", "TEXT NOT NULL"},
      {"provider", "TEXT NOT NULL"},
      {"url", "TEXT NOT NULL"},
      {"model", "TEXT NOT NULL"},
      {"apiKey", "TEXT NOT NULL"},
      {"isDefault", "INTEGER NOT NULL"}},
     {}},
    {RecordKind::aiPrompt, "AIPrompt", {}, {{"title", "TEXT NOT NULL"}, {"content", "TEXT NOT NULL"}}, {}},
    {RecordKind::transcribeWord,
     "TranscribeWord",
     {{"segment", RecordKind::transcribeSegment, true}},
     {{"word", "TEXT NOT NULL"},
      {"start", "REAL NOT NULL"},
      {"end", "REAL NOT NULL"},
      {"probability", "REAL NOT NULL"},
      {"position", "INTEGER NOT NULL"}},
     {"segment"}},
    {RecordKind::defaultSpeaker,
     "DefaultSpeaker",
     {},
     {{"name", "TEXT NOT NULL"}, {"color", "TEXT"}, {"display", "INTEGER"}, {"dateCreated", "INTEGER NOT NULL"}},
     {}},
};

} // namespace

// Compared for equality, so raising it shuts out stores written before, with no upgrade step
// between versions. Added columns do not need it: addMissingColumns() completes older tables while
// the version stays "1.0.0".
QString StoreSchema::version()
{
    return "1.0.0";
}

const StoreTable& StoreSchema::table(RecordKind kind)
{
    return kTables[int(kind)];
}

// The version is read before anything is set or written, so a store of another version, newer ones
// above all, is left exactly as it was.
Status StoreSchema::prepare(SqliteDatabase& database)
{
    Result<bool> existing = hasMetadata(database);
    if (!existing)
        return existing.error();
    // Without the metadata table there is no version to compare; the file is taken as new and goes
    // on to create().
    if (existing.value())
        if (Status status = checkVersion(database))
            return status;
    // Must run outside a transaction: within one, SQLite ignores foreign_keys and does not change
    // over to write-ahead logging. So it comes before makeTables().
    if (Status status = configure(database))
        return status;
    if (Status status = makeTables(database))
        return status;
    // The index is derived from the records: damage there never keeps the store from opening.
    if (Status status = LibraryIndexRepair::checkOnOpening(database))
        return status;
    // By now makeTables() has committed, so the index is installed over complete record tables.
    return LibraryIndexSchema::install(database);
}

Result<bool> StoreSchema::hasMetadata(SqliteDatabase& database)
{
    Result<std::optional<QString>> found = database.queryText(
        QString("SELECT name FROM sqlite_master WHERE type = 'table' AND name = '%1'").arg(kMetadataTable));
    if (!found)
        return found.error();
    return found.value().has_value();
}

// Another process may be opening the same store at this moment: what is there is looked at again inside the
// write transaction, so the tables are made, or the columns added, exactly once.
Status StoreSchema::makeTables(SqliteDatabase& database)
{
    // IMMEDIATE takes the write lock now rather than at the first write. Of two processes opening
    // an empty store, the second can get the lock only after the first has finished; it then finds
    // the metadata table and creates nothing.
    if (Status failed = database.execute("BEGIN IMMEDIATE"))
        return failed;
    Status failed = makeOrCompleteTables(database);
    if (!failed)
        failed = database.execute("COMMIT");
    // Reached also when COMMIT itself fails. The rollback's own result is dropped, so the caller
    // sees the first error.
    if (failed)
        database.execute("ROLLBACK");
    return failed;
}

Status StoreSchema::makeOrCompleteTables(SqliteDatabase& database)
{
    Result<bool> existing = hasMetadata(database);
    if (!existing)
        return existing.error();
    if (!existing.value())
        return create(database);
    // The check in prepare() may have seen an empty file that another process has since set up,
    // perhaps with a different version.
    if (Status status = checkVersion(database))
        return status;
    return addMissingColumns(database);
}

Status StoreSchema::checkVersion(SqliteDatabase& database)
{
    Result<std::optional<QString>> stored =
        database.queryText(QString("SELECT value FROM %1 WHERE key = 'schemaVersion'").arg(kMetadataTable));
    if (!stored)
        return stored.error();
    // A missing row counts as an empty version and is refused like a wrong one.
    const QString found = stored.value().value_or(QString());
    if (found != version())
        return AppError{"ModelContext", 3,
                        QString("The store has schema version \"%1\"; this program reads version %2")
                            .arg(found, version()),
                        {}};
    return std::nullopt;
}

Status StoreSchema::configure(SqliteDatabase& database)
{
    // SQLite answers with the mode now in force instead of failing: an in-memory database, for
    // one, replies "memory". Hence the comparison below.
    Result<std::optional<QString>> mode = database.queryText("PRAGMA journal_mode = WAL");
    if (!mode)
        return mode.error();
    if (mode.value().value_or(QString()).compare("wal", Qt::CaseInsensitive) != 0)
        return AppError{"ModelContext", 4,
                        QString("The store cannot use write-ahead logging (journal mode \"%1\")")
                            .arg(mode.value().value_or(QString())),
                        {}};
    // A commit in the write-ahead log survives the app's crash without waiting on the disk; a system crash or a
    // power loss may take the last ones back but leaves the store whole.
    return database.execute("PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;");
}

// A store written before a column was added gets it, with the column's fill.
Status StoreSchema::addMissingColumns(SqliteDatabase& database)
{
    QString sql;
    for (RecordKind kind : kAllRecordKinds) {
        const StoreTable& stored = table(kind);
        // The names come back as one text, such as "pk,id,title,content" for AIPrompt, since
        // queryText() gives a single value.
        Result<std::optional<QString>> names = database.queryText(
            QString("SELECT group_concat(name, ',') FROM pragma_table_info('%1')").arg(QLatin1String(stored.name)));
        if (!names)
            return names.error();
        const QStringList present = names.value().value_or(QString()).split(',');
        // Only stored fields are compared; a relation or an index added to kTables does not reach
        // an existing table this way. New columns land at the table's end, which is fine because
        // selectSql() and upsertSql() name their columns.
        for (const StoreTable::Column& column : stored.fields)
            if (!present.contains(QLatin1String(column.name)))
                sql += stored.addColumnSql(column);
    }
    if (sql.isEmpty())
        return std::nullopt;
    // One batch inside the transaction of makeTables(): when a fill fails, its new column is
    // rolled back with it, and the next opening tries again.
    return database.execute(sql);
}

Status StoreSchema::create(SqliteDatabase& database)
{
    // A table may refer to one that is made later, as SQLite does not look up the parent when the
    // child is created, so the order of the kinds does not matter here.
    QString sql = QString("CREATE TABLE %1 (key TEXT PRIMARY KEY, value TEXT NOT NULL);").arg(kMetadataTable);
    for (RecordKind kind : kAllRecordKinds)
        sql += table(kind).createSql();
    // Commits together with the tables, so a file set up here has its version row as soon as it
    // has the metadata table.
    sql += QString("INSERT INTO %1 (key, value) VALUES ('schemaVersion', '%2');").arg(kMetadataTable, version());
    return database.execute(sql);
}
