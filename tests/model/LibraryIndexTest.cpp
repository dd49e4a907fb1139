#include "StoreFixture.h"

#include "HangCeiling.h"
#include "model/LibraryIndexSchema.h"
#include "model/LibrarySearch.h"
#include "model/LibrarySearchWorker.h"
#include "model/SegmentSpeaker.h"
#include "model/SqliteDatabase.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscriptRestore.h"
#include "model/TranscriptState.h"
#include "model/UnspacedScript.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

namespace {

struct Transcript {
    TranscribeJob* job;
    QList<TranscribeSegment*> segments;
    QList<SegmentSpeaker*> speakers;
};

const QStringList kTexts = {"The budget meeting starts at nine", "Le café est très chaud aujourd'hui",
                            "明天的会议在东京举行", "สวัสดีครับ ยินดีต้อนรับ"};

Transcript makeTranscript(ModelContext& context, const QString& title = "Weekly call")
{
    auto* job = new TranscribeJob(JobType::audio, title, "", "");
    context.insert(job);
    Transcript transcript{job, {}, {}};
    for (const QString& name : {QString("Ada"), QString("Björn")}) {
        auto* speaker = new SegmentSpeaker(name, transcript.speakers.size(), std::nullopt);
        job->appendSpeaker(speaker);
        transcript.speakers.append(speaker);
    }
    for (int index = 0; index < kTexts.size(); ++index) {
        auto* segment = new TranscribeSegment(kTexts[index], job, index, index + 1, 1, index);
        segment->setSpeaker(transcript.speakers[index % 2]);
        transcript.segments.append(segment);
    }
    return transcript;
}

using Rows = QList<QStringList>;

bool nextRow(SqliteStatement& statement)
{
    Result<bool> row = statement.step();
    EXPECT_TRUE(row.ok()) << (row ? "" : row.error().description.toStdString());
    return row && row.value();
}

class LibraryIndexStore : public StoreFixture {
protected:
    void SetUp() override
    {
        context = openStore();
        ASSERT_TRUE(context);
        transcript = makeTranscript(*context);
        save();
    }

    void save()
    {
        Status failed = context->save();
        ASSERT_FALSE(failed) << failed->description.toStdString();
    }

    std::unique_ptr<SqliteDatabase> connection()
    {
        auto database = SqliteDatabase::open(storePath());
        EXPECT_TRUE(database.ok());
        return std::move(database.value());
    }

    static Rows rows(SqliteDatabase& database, const QString& sql, int columns)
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

    // What an index built afresh from the rows would hold, against what the index holds, and the
    // index's own check of its pages against its content.
    void expectInStep()
    {
        auto database = connection();
        const Rows source = rows(*database, "SELECT pk, text, translation, speaker FROM SegmentSearchSource ORDER BY pk", 4);
        Rows unspaced;
        for (const QStringList& row : source)
            if (UnspacedScript::contains(row.mid(1).join(' ')))
                unspaced << row;
        EXPECT_EQ(rows(*database, "SELECT rowid, text, translation, speaker FROM SegmentSearch ORDER BY rowid", 4), source);
        EXPECT_EQ(rows(*database, "SELECT rowid, text, translation, speaker FROM SegmentTrigram ORDER BY rowid", 4),
                  unspaced);
        for (const char* table : {"SegmentSearch", "SegmentTrigram"}) {
            Status broken = database->execute(QString("INSERT INTO %1(%1, rank) VALUES ('integrity-check', 1)").arg(table));
            EXPECT_FALSE(broken) << table << ": " << broken->description.toStdString();
        }
    }

    QStringList find(const QString& typed)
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

    std::unique_ptr<ModelContext> context;
    Transcript transcript;
};

TEST_F(LibraryIndexStore, aTranscriptionIsIndexedWithItsSave)
{
    expectInStep();
    EXPECT_EQ(find("budget"), QStringList{kTexts[0]});
}

struct WritePath {
    const char* name;
    std::function<void(ModelContext&, Transcript&)> write;
    const char* nowFound;
    const char* goneWord;
};

class IndexWritePath : public LibraryIndexStore, public ::testing::WithParamInterface<WritePath> {};

TEST_P(IndexWritePath, keepsTheIndexInStepInTheSameSave)
{
    GetParam().write(*context, transcript);
    save();
    expectInStep();
    if (*GetParam().nowFound)
        EXPECT_FALSE(find(GetParam().nowFound).isEmpty()) << GetParam().nowFound;
    if (*GetParam().goneWord)
        EXPECT_TRUE(find(GetParam().goneWord).isEmpty()) << GetParam().goneWord;
}

const WritePath kWritePaths[] = {
    {"edit", [](ModelContext&, Transcript& t) { t.segments[0]->setText("The zebra meeting starts at ten"); }, "zebra",
     "budget"},
    {"translation", [](ModelContext&, Transcript& t) { t.segments[0]->setTranslatedText("La réunion budgétaire"); },
     "reunion", ""},
    {"undo",
     [](ModelContext& context, Transcript& t) {
         const TranscriptState before = TranscriptState::capture(*t.job, {});
         t.segments[0]->setText("Nothing about money");
         context.remove(t.segments[1]);
         ASSERT_FALSE(context.save());
         const auto [undo, redo] = TranscriptState::difference(before, TranscriptState::capture(*t.job, {}));
         TranscriptRestore::apply(undo, *t.job);
     },
     "budget", "money"},
    {"reflow",
     [](ModelContext& context, Transcript& t) {
         const QString joined = t.segments[0]->text() + " " + t.segments[1]->text();
         for (TranscribeSegment* segment : t.segments.mid(0, 2))
             context.remove(segment);
         new TranscribeSegment(joined, t.job, 0, 2, 2, 0);
     },
     "\"nine le cafe\"", ""},
    {"speakerRename", [](ModelContext&, Transcript& t) { t.speakers[0]->setName("Zelda"); }, "zelda budget", "ada"},
    {"speakerChanged", [](ModelContext&, Transcript& t) { t.segments[0]->setSpeaker(t.speakers[1]); }, "bjorn budget",
     "ada budget"},
    {"newSpeakerInSameSave",
     [](ModelContext&, Transcript& t) {
         auto* speaker = new SegmentSpeaker("Quentin", 2, std::nullopt);
         t.job->appendSpeaker(speaker);
         t.segments[0]->setSpeaker(speaker);
     },
     "quentin budget", ""},
    {"speakerDeleted", [](ModelContext& context, Transcript& t) { context.remove(t.speakers[0]); }, "budget", "ada"},
    {"jobDeleted", [](ModelContext& context, Transcript& t) { context.remove(t.job); }, "", "budget"},
};

INSTANTIATE_TEST_SUITE_P(LibraryIndex, IndexWritePath, ::testing::ValuesIn(kWritePaths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LibraryIndexStore, aStoreFromBeforeTheIndexIsFilledWhileItIsWritten)
{
    makeTranscript(*context, "Second");
    save();
    context.reset();
    {
        auto database = connection();
        ASSERT_FALSE(database->execute("DROP TRIGGER SegmentSearch_insert; DROP TRIGGER SegmentSearch_update;"
                                       "DROP TRIGGER SegmentSearch_delete; DROP TRIGGER SpeakerSearch_insert;"
                                       "DROP TRIGGER SpeakerSearch_update; DROP TRIGGER SpeakerSearch_delete;"
                                       "DROP TABLE SegmentSearch; DROP TABLE SegmentTrigram; DROP VIEW SegmentSearchSource;"));
    }
    context = openStore();
    ASSERT_TRUE(context);
    auto database = connection();
    auto fill = LibraryIndexSchema::needsFill(*database);
    ASSERT_TRUE(fill && fill.value());
    EXPECT_TRUE(find("budget").isEmpty());
    // Written before the fill reaches them: indexed by the save, skipped by the fill.
    auto jobs = context->fetchJobs().value();
    jobs.last()->segments().last()->setText("Edited before the fill");
    makeTranscript(*context, "Third");
    save();
    double share = 0;
    QList<double> shares;
    while (share < 1.0) {
        auto next = LibraryIndexSchema::fillBatch(*database, 3);
        ASSERT_TRUE(next.ok()) << next.error().description.toStdString();
        share = next.value();
        shares << share;
    }
    EXPECT_GT(shares.size(), 2);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    fill = LibraryIndexSchema::needsFill(*database);
    EXPECT_TRUE(fill && !fill.value());
    expectInStep();
    EXPECT_EQ(find("budget").size(), 3);
}

struct Search {
    const char* name;
    QString typed;
    QList<int> found; // indexes into kTexts and kMoreTexts after them
};

const QStringList kMoreTexts = {"Salt AND pepper NEAR the door - not OR never", "The budgetary review"};

class LibraryQueryStore : public LibraryIndexStore, public ::testing::WithParamInterface<Search> {
protected:
    void SetUp() override
    {
        LibraryIndexStore::SetUp();
        for (const QString& text : kMoreTexts)
            new TranscribeSegment(text, transcript.job, 10, 11, 1, 10);
        save();
    }
};

TEST_P(LibraryQueryStore, findsWhatTheWordsSayAndTakesEveryInputAsText)
{
    const QStringList all = kTexts + kMoreTexts;
    QStringList expected;
    for (int index : GetParam().found)
        expected << all[index];
    QStringList found = find(GetParam().typed);
    found.sort();
    expected.sort();
    EXPECT_EQ(found.join(" | ").toStdString(), expected.join(" | ").toStdString());
}

const Search kSearches[] = {
    {"wordsAllMatch", "budget nine", {0}},
    {"oneWordMissing", "budget ten", {}},
    {"caseAndDiacritics", "CAFE tres", {1}},
    {"diacriticsTyped", "brûlée café", {}},
    {"accentedQuery", "Café TRÈS", {1}},
    {"phrase", "\"budget meeting\"", {0}},
    {"phraseOutOfOrder", "\"meeting budget\"", {}},
    {"prefix", "budg*", {0, 5}},
    {"noPrefixWithoutStar", "budg", {}},
    {"speakerName", "bjorn cafe", {1}},
    {"cjkTwoCharacters", "会议", {2}},
    {"cjkLongSubstring", "东京举行", {2}},
    {"cjkInsideAWord", "京举", {2}},
    {"cjkTwoTerms", "明天 东京", {2}},
    {"cjkAbsent", "北京", {}},
    {"thaiSubstring", "ยินดี", {3}},
    {"unbalancedQuote", "\"budget meeting", {0}},
    {"loneStar", "*", {}},
    {"starAfterWords", "budget *", {0}},
    {"operatorAnd", "AND", {4}},
    {"operatorNot", "pepper NOT door", {4}},
    {"operatorOr", "budget OR pepper", {}},
    {"operatorNear", "NEAR(salt door)", {}},
    {"operatorNearAsWords", "pepper NEAR(the door)", {4}},
    {"minus", "- door", {4}},
    {"minusGlued", "-pepper", {4}},
    {"columnFilter", "speaker:ada", {}},
    {"caretAndBraces", "^budget {text}", {}},
    {"emojiAlone", "😀", {}},
    {"emojiBesideWord", "budget 😀", {0}},
    {"controlCharacters", QString("budget") + QChar(0) + "nine" + QChar(7), {0}},
    {"onlyQuotes", "\"\"", {}},
    {"veryLong", QString("budget ").repeated(5000), {0}},
    {"veryLongWord", QString(100000, 'x'), {}},
};

INSTANTIATE_TEST_SUITE_P(LibraryIndex, LibraryQueryStore, ::testing::ValuesIn(kSearches),
                         [](const auto& info) { return std::string(info.param.name); });

// Every table but the index's own, row by row.
Rows storeRows(SqliteDatabase& database)
{
    Rows all;
    auto tables = database.prepared("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'Segment%Search%' "
                                    "AND name NOT LIKE 'SegmentTrigram%' ORDER BY name");
    QStringList names;
    while (nextRow(*tables.value()))
        names << tables.value()->text(0);
    tables.value()->reset();
    for (const QString& name : names) {
        auto statement = database.prepared(QString("SELECT * FROM \"%1\" ORDER BY rowid").arg(name));
        while (nextRow(*statement.value())) {
            QStringList row{name};
            for (int column = 0; !statement.value()->columnName(column).isEmpty(); ++column)
                row << statement.value()->text(column);
            all << row;
        }
        statement.value()->reset();
    }
    return all;
}

template <typename Predicate>
bool waitFor(Predicate done)
{
    QDeadlineTimer ceiling(hangCeiling);
    while (!done() && !ceiling.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

TEST_F(LibraryIndexStore, aDamagedIndexIsRebuiltWithNoticeAndNothingElseChanges)
{
    context.reset();
    auto database = connection();
    const Rows before = storeRows(*database);
    ASSERT_FALSE(database->execute("UPDATE SegmentSearch_data SET block = substr(block, 1, length(block) / 2) WHERE id > 10"));
    database.reset();

    LibrarySearchWorker worker(storePath());
    QStringList notices;
    QList<LibrarySearch::Hit> page;
    double progress = 0;
    QObject::connect(&worker, &LibrarySearchWorker::notice, [&](const QString& text) { notices << text; });
    QObject::connect(&worker, &LibrarySearchWorker::indexProgress, [&](double share) { progress = share; });
    QObject::connect(&worker, &LibrarySearchWorker::firstPage,
                     [&](quint64, const QList<LibrarySearch::Hit>& hits) { page = hits; });
    worker.start();
    worker.supersede(1);
    worker.search(1, "budget");
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains("rebuilt")) << notices[0].toStdString();
    ASSERT_TRUE(waitFor([&] { return progress >= 1.0; }));
    worker.supersede(2);
    worker.search(2, "budget");
    ASSERT_EQ(page.size(), 1);
    EXPECT_EQ(page[0].text, kTexts[0]);
    expectInStep();
    database = connection();
    EXPECT_EQ(storeRows(*database), before);
}

} // namespace

namespace {

// Enough matching segments that counting them outlasts the interval at which a search checks for a newer one.
class LibrarySearchWorkerStore : public LibraryIndexStore {
protected:
    void SetUp() override
    {
        LibraryIndexStore::SetUp();
        auto database = connection();
        ASSERT_FALSE(database->execute(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
            "INSERT INTO TranscribeSegment (id, job, position, text, start, \"end\", duration, favorite, originalText) "
            "SELECT 'line-' || i, (SELECT pk FROM TranscribeJob), 100 + i, 'another budget line ' || i, i, i + 1, 1, 0, '' "
            "FROM n"));
        worker = std::make_unique<LibrarySearchWorker>(storePath());
        QObject::connect(worker.get(), &LibrarySearchWorker::firstPage, [this](quint64 generation, const auto& hits) {
            events << QString("page %1: %2").arg(generation).arg(hits.size());
        });
        QObject::connect(worker.get(), &LibrarySearchWorker::counted, [this](quint64 generation, const auto& perJob) {
            events << QString("counted %1: %2").arg(generation).arg(perJob.value(transcript.job->id()));
        });
        QObject::connect(worker.get(), &LibrarySearchWorker::failed, [this](quint64 generation, const QString& message) {
            events << QString("failed %1: %2").arg(generation).arg(message);
        });
        worker->start();
    }

    std::unique_ptr<LibrarySearchWorker> worker;
    QStringList events;
};

TEST_F(LibrarySearchWorkerStore, theFirstPageGoesOutBeforeTheMatchesAreCounted)
{
    worker->supersede(1);
    worker->search(1, "budget");
    EXPECT_EQ(events, (QStringList{"page 1: 50", "counted 1: 5001"}));
}

TEST_F(LibrarySearchWorkerStore, aNewerSearchStopsTheOlderOneAndItsCountingSaysNothing)
{
    QObject::connect(worker.get(), &LibrarySearchWorker::firstPage, [this](quint64 generation) {
        if (generation == 1)
            worker->supersede(2);
    });
    worker->supersede(1);
    worker->search(1, "budget");
    worker->search(2, "budget line 7");
    EXPECT_EQ(events, (QStringList{"page 1: 50", "page 2: 1", "counted 2: 1"}));
}

} // namespace
