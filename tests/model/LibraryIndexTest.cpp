/*
 * Tests the library's full-text index against a store on disk: saves keep it in step with the
 * rows, older stores get it filled, queries find the right texts in the right order, and a damaged
 * index is rebuilt. Changes go through the fixture's ModelContext, while lookups use connections
 * of their own, so a change has to be saved before a search can see it. The write and search cases
 * are tables, each entry run as a test of its own. The worker tests call LibrarySearchWorker
 * directly and collect its signals, which have arrived by the time a search call returns; only the
 * rebuild of the index needs the event loop.
 */
#include "LibraryIndexFixture.h"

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


TEST_F(LibraryIndexStore, aTranscriptionIsIndexedWithItsSave)
{
    // SetUp has already saved the transcript and no call to fill the index comes in between, so
    // whatever is found here was indexed by that save.
    expectInStep();
    EXPECT_EQ(find("budget"), QStringList{kTexts[0]});
}

// One way to change the store. The write changes records in memory and may save midway, but the
// test makes the last save. Both strings are queries as a user would type them, so they can hold
// several words or a quoted phrase; an empty one skips its check.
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
    // The two lookups below would miss a stale entry for any other word, so the whole index is
    // compared first.
    expectInStep();
    if (*GetParam().nowFound)
        EXPECT_FALSE(find(GetParam().nowFound).isEmpty()) << GetParam().nowFound;
    if (*GetParam().goneWord)
        EXPECT_TRUE(find(GetParam().goneWord).isEmpty()) << GetParam().goneWord;
}

// The names become test names, so each must be unique and made of letters, digits or underscores.
// Queries ignore accents: "reunion" is expected to find "La réunion budgétaire".
const WritePath kWritePaths[] = {
    {"edit", [](ModelContext&, Transcript& t) { t.segments[0]->setText("The zebra meeting starts at ten"); }, "zebra",
     "budget"},
    {"translation", [](ModelContext&, Transcript& t) { t.segments[0]->setTranslatedText("La réunion budgétaire"); },
     "reunion", ""},
    {"undo",
     [](ModelContext& context, Transcript& t) {
         // The state is captured before the edit, and the edit is saved before it is undone. That
         // way "money" really enters the index and the second segment really leaves it, so the
         // undo has something to take out and something to put back.
         const TranscriptState before = TranscriptState::capture(*t.job, {});
         t.segments[0]->setText("Nothing about money");
         context.remove(t.segments[1]);
         // A save returns an error that tests as true, so ASSERT_FALSE means the save worked.
         ASSERT_FALSE(context.save());
         const auto [undo, redo] = TranscriptState::difference(before, TranscriptState::capture(*t.job, {}));
         TranscriptRestore::apply(undo, *t.job);
     },
     "budget", "money"},
    {"reflow",
     [](ModelContext& context, Transcript& t) {
         // The joined text is taken before its two segments are removed. The phrase looked for,
         // "nine le cafe", runs over the seam between them, so it can only match once both texts
         // stand in one indexed segment.
         const QString joined = t.segments[0]->text() + " " + t.segments[1]->text();
         for (TranscribeSegment* segment : t.segments.mid(0, 2))
             context.remove(segment);
         new TranscribeSegment(joined, t.job, 0, 2, 2, 0);
     },
     "\"nine le cafe\"", ""},
    {"speakerRename", [](ModelContext&, Transcript& t) { t.speakers[0]->setName("Zelda"); }, "zelda budget", "ada"},
    {"speakerChanged",
     [](ModelContext&, Transcript& t) {
         // Segments 0 and 2 are the ones the first speaker has. With both moved away, the old name
         // must find nothing although that speaker still exists, so the index has to follow each
         // segment's speaker.
         for (int index : {0, 2})
             t.segments[index]->setSpeaker(t.speakers[1]);
     },
     "bjorn budget", "ada"},
    {"newSpeakerInSameSave",
     [](ModelContext&, Transcript& t) {
         // The speaker's row and the segment's reference to it are new in the same save, so the
         // segment's entry needs a name that was not in the store before.
         auto* speaker = new SegmentSpeaker("Quentin", 2, std::nullopt);
         t.job->appendSpeaker(speaker);
         t.segments[0]->setSpeaker(speaker);
     },
     "quentin budget", ""},
    {"speakerDeleted", [](ModelContext& context, Transcript& t) { context.remove(t.speakers[0]); }, "budget", "ada"},
    {"jobDeleted", [](ModelContext& context, Transcript& t) { context.remove(t.job); }, "", "budget"},
    {"jobDeletedTitleGone", [](ModelContext& context, Transcript& t) { context.remove(t.job); }, "", "weekly"},
    {"jobCreated", [](ModelContext& context, Transcript&) { makeTranscript(context, "Harbour survey"); }, "harbour",
     ""},
    {"jobRenamed", [](ModelContext&, Transcript& t) { t.job->setTitle("Harbour survey"); }, "harbour", "weekly"},
    {"descriptionWritten", [](ModelContext&, Transcript& t) { t.job->setDesc("Quarterly figures"); }, "quarterly",
     ""},
    {"descriptionCleared",
     [](ModelContext& context, Transcript& t) {
         // The description is saved once so that it is in the index; without that save, clearing
         // it would leave nothing to remove and the check would prove little.
         t.job->setDesc("Quarterly figures");
         ASSERT_FALSE(context.save());
         t.job->setDesc(std::nullopt);
     },
     "", "quarterly"},
};

// The generator puts the entry's name at the end of the test's name, as in
// LibraryIndex/IndexWritePath.keepsTheIndexInStepInTheSameSave/undo, so a failure shows which
// write caused it.
INSTANTIATE_TEST_SUITE_P(LibraryIndex, IndexWritePath, ::testing::ValuesIn(kWritePaths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LibraryIndexStore, aStoreFromBeforeTheIndexIsFilledWhileItIsWritten)
{
    makeTranscript(*context, "Second");
    save();
    // The context is closed before the index is taken out, so that opening it again meets rows
    // without an index, as in an older store.
    context.reset();
    ASSERT_FALSE(LibraryIndexSchema::uninstall(*connection()));
    context = openStore();
    ASSERT_TRUE(context);
    auto database = connection();
    auto fill = LibraryIndexSchema::needsFill(*database);
    // The first half says that the question could be answered at all, the second is the answer.
    ASSERT_TRUE(fill && fill.value());
    // No row for automerge in the FTS5 configuration table means that its default applies, which
    // merges as entries are added.
    EXPECT_FALSE(database->queryText("SELECT v FROM SegmentSearch_config WHERE k = 'automerge'").value())
        << "the fill's batches are merged as they come";
    // "budget" stands in segment texts, which wait for the fill, while "Second" is a job's title.
    EXPECT_TRUE(find("budget").isEmpty());
    EXPECT_EQ(find("second"), QStringList{"Second"}) << "titles are indexed at once";
    // Written before the fill reaches them: indexed by the save, skipped by the fill.
    auto jobs = context->fetchJobs().value();
    jobs.last()->segments().last()->setText("Edited before the fill");
    makeTranscript(*context, "Third");
    save();
    double share = 0;
    QList<double> shares;
    while (share < 1.0) {
        // Each call indexes one part and returns the share done so far, with 1.0 ending the loop.
        // The small batch makes the twelve segments take several calls, so the shares can be
        // checked for never going back.
        auto next = LibraryIndexSchema::fillBatch(*database, 3);
        ASSERT_TRUE(next.ok()) << next.error().description.toStdString();
        share = next.value();
        shares << share;
    }
    EXPECT_GT(shares.size(), 2);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    fill = LibraryIndexSchema::needsFill(*database);
    EXPECT_TRUE(fill && !fill.value());
    // Segments indexed by the save ahead of the fill would show up here if the fill had added them
    // a second time.
    expectInStep();
    // Three transcripts with the same texts each hold "budget" in their first segment, and the
    // edit above changed a last segment, so there is one hit for each transcript.
    EXPECT_EQ(find("budget").size(), 3);
    EXPECT_EQ(database->queryText("SELECT v FROM SegmentSearch_config WHERE k = 'automerge'").value(), "0")
        << "a complete index merges only in crisis, off the saves' path";
}

// A store whose segments were indexed before its jobs were: its jobs' part is added on opening, and its
// segments are not indexed again.
TEST_F(LibraryIndexStore, aStoreIndexedBeforeJobsWereGetsTheirIndexOnOpening)
{
    transcript.job->setDesc("Ünïcode notes");
    save();
    context.reset();
    {
        auto database = connection();
        // The triggers are dropped along with the table. SQLite allows no triggers on a virtual
        // table, so these belong to another one and would outlive JobSearch, then fail by writing
        // to a table that is gone.
        ASSERT_FALSE(database->execute("DROP TRIGGER JobSearch_insert; DROP TRIGGER JobSearch_update;"
                                       "DROP TRIGGER JobSearch_delete; DROP TABLE JobSearch;"));
    }
    // FTS5 keeps its index pages in the _data table. Comparing them block by block before and
    // after opening shows whether the segments' index was written to, which a comparison of search
    // results would not.
    const QString segmentPages = "SELECT id, hex(block) FROM SegmentSearch_data ORDER BY id";
    const Rows segmentIndex = rows(*connection(), segmentPages, 2);
    context = openStore();
    ASSERT_TRUE(context);
    auto fill = LibraryIndexSchema::needsFill(*connection());
    EXPECT_TRUE(fill && !fill.value());
    expectInStep();
    EXPECT_EQ(find("weekly"), QStringList{"Weekly call"});
    EXPECT_EQ(find("unicode notes"), QStringList{"Ünïcode notes"});
    EXPECT_EQ(rows(*connection(), segmentPages, 2), segmentIndex);
    // The old transcript belongs to the context closed above, so a new one is made in the reopened
    // context. Its save shows that later writes reach the restored job index too.
    transcript = makeTranscript(*context, "Fortnightly call");
    save();
    expectInStep();
}

// The typed text is a QString because one entry holds a zero character, which would end a C string
// early.
struct Search {
    const char* name;
    QString typed;
    QList<int> found; // indexes into kTexts and kMoreTexts after them
};

// The first text holds the words and the minus sign that FTS5 reads as operators, so a query that
// takes them as plain text finds it. The second holds "budgetary", which "budg*" must find and
// "budget" must not. After the four texts of kTexts they have the indexes 4 and 5.
const QStringList kMoreTexts = {"Salt AND pepper NEAR the door - not OR never", "The budgetary review"};
// A second job's title and description, after the segments' texts.
const QStringList kJobTexts = {"Séance plénière", "Notes sur l'été 東京会議"};

class LibraryQueryStore : public LibraryIndexStore, public ::testing::WithParamInterface<Search> {
protected:
    void SetUp() override
    {
        LibraryIndexStore::SetUp();
        // A segment built with a job is saved along with that job, so it needs no insert of its
        // own, unlike the job below. These two have no speaker.
        for (const QString& text : kMoreTexts)
            new TranscribeSegment(text, transcript.job, 10, 11, 1, 10);
        // This job has no segments, so the indexes 6 and 7 can only be found through its title and
        // description.
        auto* job = new TranscribeJob(JobType::audio, kJobTexts[0], "", "");
        job->setDesc(kJobTexts[1]);
        context->insert(job);
        save();
    }
};

TEST_P(LibraryQueryStore, findsWhatTheWordsSayAndTakesEveryInputAsText)
{
    const QStringList all = kTexts + kMoreTexts + kJobTexts;
    QStringList expected;
    for (int index : GetParam().found)
        expected << all[index];
    QStringList found = find(GetParam().typed);
    // Both lists are sorted because only the set of hits matters here; the ranked tests below
    // check the order. Joined into one string, a mismatch prints readably.
    found.sort();
    expected.sort();
    EXPECT_EQ(found.join(" | ").toStdString(), expected.join(" | ").toStdString());
}

// Every typed word has to be found, operators included: "pepper NOT door" finds text 4, which
// holds all three words, and "budget OR absent" finds nothing. The words may be spread over
// segments of one job, as "nine chaud" over 0 and 1, but not over a job's title and its segments.
// If one segment holds them all, segments of that job with only some are left out.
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
    {"operatorOr", "budget OR absent", {}},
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
    {"titleWithoutDiacritics", "SEANCE", {6}},
    {"titleAndDescriptionWords", "pleniere notes", {6}},
    {"descriptionOnly", "ete", {7}},
    {"titlePrefix", "plén*", {6}},
    {"cjkInDescription", "京会", {7}},
    {"cjkAndWordInJob", "東京会議 séance", {6}},
    {"wordsSplitBetweenJobAndSegment", "seance budget", {}},
    {"wordsSpreadOverSegments", "nine chaud", {0, 1}},
    {"phraseAndWordSpread", "\"budget meeting\" review", {0, 5}},
    {"speakerAndWordSpread", "ada pepper", {0, 2, 4}},
    {"aSegmentWithEveryWordLeavesOutThoseWithSome", "pepper the door", {4}},
};

INSTANTIATE_TEST_SUITE_P(LibraryIndex, LibraryQueryStore, ::testing::ValuesIn(kSearches),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads a search's first page and counts as the jobs' titles with each hit's start (or "title").
class RankedSearchStore : public LibraryIndexStore {
protected:
    // Turns each hit into the job's title and the segment's start, such as "Older 71"; a hit
    // without a segment id is the job itself and shows "title". A failed search is reported and
    // gives an empty string, as the loop then runs over an empty list.
    QString pageOrder(const QString& typed, int limit)
    {
        auto database = connection();
        auto page = LibrarySearch(*database).firstPage(LibraryQuery::parse(typed), limit);
        EXPECT_TRUE(page.ok()) << (page ? "" : page.error().description.toStdString());
        QStringList order;
        for (const LibrarySearch::Hit& hit : page ? page.value() : QList<LibrarySearch::Hit>{}) {
            EXPECT_FALSE(hit.marks.isEmpty()) << hit.text.toStdString() << " shows no word found";
            order << QString("%1 %2").arg(title(hit.jobId), hit.segmentId.isEmpty() ? QString("title") : QString::number(hit.start));
        }
        return order.join(", ");
    }

    QString countsPerJob(const QString& typed)
    {
        auto database = connection();
        auto counts = LibrarySearch(*database).counts(LibraryQuery::parse(typed));
        EXPECT_TRUE(counts.ok());
        QStringList perJob;
        // The counts are keyed by job id, whose order means nothing to a reader, so the lines are
        // sorted by title afterwards.
        for (auto found = counts.value().cbegin(); found != counts.value().cend(); ++found)
            perJob << QString("%1 %2").arg(title(found.key())).arg(found.value());
        perJob.sort();
        return perJob.join(", ");
    }

private:
    QString title(const QString& jobId)
    {
        for (TranscribeJob* job : context->fetchJobs().value())
            if (job->id() == jobId)
                return job->title();
        return {};
    }
};

// Jobs matched by title first; then segments, the best score first, the newest job first among equals, then
// the earlier segment, also where the page ends among equals; and every match counted per job.
TEST_F(RankedSearchStore, resultsComeInTheOrderTheyPromise)
{
    // A fixed date keeps the order by age independent of the clock and of how fast the jobs are
    // made.
    const QDateTime day = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    auto addJob = [&](const QString& title, int daysLater) {
        auto* job = new TranscribeJob(JobType::audio, title, "", "");
        job->setDateCreated(day.addDays(daysLater));
        context->insert(job);
        return job;
    };
    TranscribeJob* older = addJob("Older", 0);
    // Saved latest first, so the index's own order of equals is not the promised one.
    for (int index = 0; index < 30; ++index)
        new TranscribeSegment("alpha beta", older, 100 - index, 101 - index, 1, index);
    new TranscribeSegment("alpha beta", addJob("Newer", 2), 7, 8, 1, 0);
    new TranscribeSegment("alpha alpha", addJob("Oldest", -5), 3, 4, 1, 0);
    addJob("Alpha notes", -10);
    save();
    for (const QString& typed : {QString("alpha"), QString("alph*")}) {
        // "alpha alpha" holds the word twice and scores best, so the oldest job leads the
        // segments. The others tie: the newer job goes first, then the thirty of "Older", which
        // start at 71 to 100, from the earliest on. The limit of 4 counts segments, and the title
        // hit comes on top.
        EXPECT_EQ(pageOrder(typed, 4).toStdString(), "Alpha notes title, Oldest 3, Newer 7, Older 71, Older 72")
            << typed.toStdString();
        EXPECT_EQ(countsPerJob(typed).toStdString(), "Alpha notes 1, Newer 1, Older 30, Oldest 1") << typed.toStdString();
    }
}

// Words spread over one job's segments find it, each segment holding some marked, after the jobs with a
// segment holding them all, which are found by those alone; words spread over two jobs find neither.
TEST_F(RankedSearchStore, wordsSpreadOverAJobsSegmentsFindItAfterThoseInOneSegment)
{
    // Starts are ten apart, so "Spread 20" stands for the third text of that job.
    auto addJob = [&](const QString& title, const QStringList& texts) {
        auto* job = new TranscribeJob(JobType::audio, title, "", "");
        context->insert(job);
        for (int index = 0; index < texts.size(); ++index)
            new TranscribeSegment(texts[index], job, 10 * index, 10 * index + 5, 1, index);
    };
    addJob("Spread", {"gamma rays", "nothing here", "delta wing", "gamma again"});
    addJob("Whole", {"gamma", "gamma and delta"});
    addJob("Half", {"gamma only"});
    addJob("Other half", {"delta only"});
    save();
    // "Whole" has both words in its segment at 10, so its segment at 0 with only "gamma" is
    // neither shown nor counted. "Spread" shows its three segments with either word and leaves out
    // "nothing here". The two halves have one word each and are not found.
    EXPECT_EQ(pageOrder("delta gamma", 10).toStdString(), "Whole 10, Spread 20, Spread 0, Spread 30");
    EXPECT_EQ(countsPerJob("delta gamma").toStdString(), "Spread 3, Whole 1");
}

TEST_F(LibraryIndexStore, aDamagedIndexIsRebuiltWithNoticeAndNothingElseChanges)
{
    context.reset();
    auto database = connection();
    const Rows before = storeRows(*database);
    // Cuts the blocks of the index's word pages in half. The rows with ids up to 10 are spared,
    // since FTS5 keeps its totals and its structure record there.
    ASSERT_FALSE(database->execute("UPDATE SegmentSearch_data SET block = substr(block, 1, length(block) / 2) WHERE id > 10"));
    database.reset();

    LibrarySearchWorker worker(storePath());
    QStringList notices;
    QList<LibrarySearch::Hit> page;
    double progress = 0;
    // The signals are connected before the start, so that nothing sent from then on is missed.
    QObject::connect(&worker, &LibrarySearchWorker::notice, [&](const QString& text) { notices << text; });
    QObject::connect(&worker, &LibrarySearchWorker::indexProgress, [&](double share) { progress = share; });
    QObject::connect(&worker, &LibrarySearchWorker::firstPage,
                     [&](quint64, const QList<LibrarySearch::Hit>& hits) { page = hits; });
    worker.start();
    worker.supersede(1);
    worker.search(1, "budget");
    // The search itself meets the damage, so the notice is there as soon as the call returns, and
    // only once.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains("rebuilt")) << notices[0].toStdString();
    // The rebuild goes on in the event loop, so events have to be processed until it reports the
    // full share.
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
        // The rows are written with SQL, past the context, and the index must pick them up without
        // a save. The job's key can be selected without a condition because the store holds just
        // one job.
        ASSERT_FALSE(database->execute(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
            "INSERT INTO TranscribeSegment (id, job, position, text, start, \"end\", duration, favorite, originalText) "
            "SELECT 'line-' || i, (SELECT pk FROM TranscribeJob), 100 + i, 'another budget line ' || i, i, i + 1, 1, 0, '' "
            "FROM n"));
        worker = std::make_unique<LibrarySearchWorker>(storePath());
        // All three signals write to one list, so a test can check the order between them as well
        // as their contents.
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
    // The page holds 50 hits, while the count covers all 5000 added lines and the transcript's own
    // segment with "budget".
    EXPECT_EQ(events, (QStringList{"page 1: 50", "counted 1: 5001"}));
}

TEST_F(LibrarySearchWorkerStore, aNewerSearchStopsTheOlderOneAndItsCountingSaysNothing)
{
    // The newer search is announced from inside the first page's signal, so it comes after the
    // page and before the count. The handler from SetUp was connected earlier and has already
    // noted the page by then.
    QObject::connect(worker.get(), &LibrarySearchWorker::firstPage, [this](quint64 generation) {
        if (generation == 1)
            worker->supersede(2);
    });
    worker->supersede(1);
    worker->search(1, "budget");
    worker->search(2, "budget line 7");
    // The first search leaves neither a count nor a failure behind. The second finds one line
    // only, since "7" has to match as a whole word and not within 17 or 70.
    EXPECT_EQ(events, (QStringList{"page 1: 50", "page 2: 1", "counted 2: 1"}));
}

} // namespace
