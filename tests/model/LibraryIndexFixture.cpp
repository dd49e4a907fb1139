/*
 * Builds the small library that the index tests work on and reads it back past the model. SetUp
 * opens a store, fills it through makeTranscript and saves it; the reading helpers then use
 * connections of their own, so they see what was saved and not what the context still holds.
 * expectInStep is the central check: it compares each search table with the records it is built
 * from.
 */
#include "LibraryIndexFixture.h"

#include "model/LibraryQuery.h"
#include "model/LibrarySearch.h"
#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/UnspacedScript.h"

// The first two texts put spaces between words, one of them with accents; the Chinese and Thai
// ones do not mark words that way. expectInStep treats such scripts separately.
const QStringList kTexts = {"The budget meeting starts at nine", "Le café est très chaud aujourd'hui",
                            "明天的会议在东京举行", "สวัสดีครับ ยินดีต้อนรับ"};

Transcript makeTranscript(ModelContext& context, const QString& title)
{
    auto* job = new TranscribeJob(JobType::audio, title, "", "");
    context.insert(job);
    Transcript transcript{job, {}, {}};
    for (const QString& name : {QString("Ada"), QString("Björn")}) {
        // The size is read before the append, so Ada gets 0 and Björn 1.
        auto* speaker = new SegmentSpeaker(name, transcript.speakers.size(), std::nullopt);
        job->appendSpeaker(speaker);
        transcript.speakers.append(speaker);
    }
    for (int index = 0; index < kTexts.size(); ++index) {
        auto* segment = new TranscribeSegment(kTexts[index], job, index, index + 1, 1, index);
        // Speakers alternate: Ada has segments 0 and 2, Björn 1 and 3.
        segment->setSpeaker(transcript.speakers[index % 2]);
        transcript.segments.append(segment);
    }
    return transcript;
}

// Gives false both at the end of the rows and on an error, so loops over it stop either way; an
// error is also recorded as a test failure.
bool nextRow(SqliteStatement& statement)
{
    Result<bool> row = statement.step();
    EXPECT_TRUE(row.ok()) << (row ? "" : row.error().description.toStdString());
    return row && row.value();
}

Rows storeRows(SqliteDatabase& database)
{
    Rows all;
    // Leaves out the search tables, which a rebuild may change. The trailing % also covers the
    // helper tables that SQLite's full-text search keeps under the same prefix, such as
    // SegmentSearch_data.
    auto tables = database.prepared("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'Segment%Search%' "
                                    "AND name NOT LIKE 'SegmentTrigram%' AND name NOT LIKE 'JobSearch%' ORDER BY name");
    // The names are collected and the statement reset before the tables are read, so the listing
    // is not left open meanwhile.
    QStringList names;
    while (nextRow(*tables.value()))
        names << tables.value()->text(0);
    tables.value()->reset();
    for (const QString& name : names) {
        auto statement = database.prepared(QString("SELECT * FROM \"%1\" ORDER BY rowid").arg(name));
        while (nextRow(*statement.value())) {
            // The table name leads each row, so equal rows of two tables stay distinct when two
            // snapshots are compared.
            QStringList row{name};
            // The column count is not known here; the first empty column name marks the end.
            for (int column = 0; !statement.value()->columnName(column).isEmpty(); ++column)
                row << statement.value()->text(column);
            all << row;
        }
        statement.value()->reset();
    }
    return all;
}

void LibraryIndexStore::SetUp()
{
    context = openStore();
    ASSERT_TRUE(context);
    transcript = makeTranscript(*context);
    save();
}

void LibraryIndexStore::save()
{
    Status failed = context->save();
    // A Status that tests true carries an error, so success is the false case.
    ASSERT_FALSE(failed) << failed->description.toStdString();
}

std::unique_ptr<SqliteDatabase> LibraryIndexStore::connection()
{
    auto database = SqliteDatabase::open(storePath());
    EXPECT_TRUE(database.ok());
    return std::move(database.value());
}

// Reads the first columns of each row as text. SQL that cannot be prepared fails the test and
// gives an empty list.
Rows LibraryIndexStore::rows(SqliteDatabase& database, const QString& sql, int columns)
{
    Rows found;
    auto statement = database.prepared(sql);
    EXPECT_TRUE(statement.ok()) << (statement ? "" : statement.error().description.toStdString());
    if (!statement)
        return found;
    while (nextRow(*statement.value())) {
        QStringList row;
        for (int column = 0; column < columns; ++column)
            row << statement.value()->text(column);
        found << row;
    }
    statement.value()->reset();
    return found;
}

// The index tables use the records' pk as rowid, so both sides are ordered by it and compared row
// by row.
void LibraryIndexStore::expectInStep()
{
    auto database = connection();
    const Rows source = rows(*database, "SELECT pk, text, translation, speaker FROM SegmentSearchSource ORDER BY pk", 4);
    Rows unspaced;
    // mid(1) drops the pk. The other three fields are joined, so an unspaced script in just one of
    // them, even the speaker's name, puts the whole row into SegmentTrigram.
    for (const QStringList& row : source)
        if (UnspacedScript::contains(row.mid(1).join(' ')))
            unspaced << row;
    EXPECT_EQ(rows(*database, "SELECT rowid, text, translation, speaker FROM SegmentSearch ORDER BY rowid", 4), source);
    EXPECT_EQ(rows(*database, "SELECT rowid, text, translation, speaker FROM SegmentTrigram ORDER BY rowid", 4),
              unspaced);
    // A missing description is indexed as an empty string, hence the coalesce.
    EXPECT_EQ(rows(*database, "SELECT rowid, title, description FROM JobSearch ORDER BY rowid", 3),
              rows(*database, "SELECT pk, title, coalesce(desc, '') FROM TranscribeJob ORDER BY pk", 3));
    for (const char* table : {"SegmentSearch", "SegmentTrigram", "JobSearch"}) {
        // This inserts no row: it is the FTS5 command that checks an index, and rank 1 makes it
        // compare the index with its content table as well. arg() fills in both places marked %1.
        Status broken = database->execute(QString("INSERT INTO %1(%1, rank) VALUES ('integrity-check', 1)").arg(table));
        EXPECT_FALSE(broken) << table << ": " << broken->description.toStdString();
    }
}

// Returns the texts of at most 100 hits, in the order the search ranks them on its first page.
QStringList LibraryIndexStore::find(const QString& typed)
{
    auto database = connection();
    auto hits = LibrarySearch(*database).firstPage(LibraryQuery::parse(typed), 100);
    EXPECT_TRUE(hits.ok()) << (hits ? "" : hits.error().description.toStdString());
    QStringList texts;
    if (hits)
        for (const LibrarySearch::Hit& hit : hits.value())
            texts << hit.text;
    return texts;
}
