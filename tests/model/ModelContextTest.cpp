/*
 * Tests how a ModelContext keeps records in memory and rows in an SQLite file in agreement:
 * opening and upgrading stores, deleting and replacing records, reading on demand, and saves that
 * fail in whole or in part. A typical test builds records, saves, reopens the store and fetches
 * again, so that the result comes from the file and not from objects still in memory. The
 * fixture's helpers open connections of their own to count rows or change the file behind the
 * context's back. Records fetched before a reopen belong to the old context, which is why the
 * tests fetch them anew or keep only their ids.
 */
#include "StoreFixture.h"

#include "model/ModeContextService.h"
#include "model/SegmentSpeaker.h"
#include "model/SottovoxModel.h"
#include "model/SqliteDatabase.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QPointer>

#include <limits>

namespace {

// A job with two segments of two words each and two speakers; the first segment is the first speaker's.
struct Transcript {
    // The pointers are borrowed: the records belong to the context that the job was inserted into.
    TranscribeJob* job;
    QList<TranscribeSegment*> segments;
    QList<SegmentSpeaker*> speakers;
};

// Only the job is inserted; speakers, segments and words join the context through the job or
// segment they are attached to. Nothing is saved, so each test decides when the rows are written.
Transcript makeTranscript(ModelContext& context, const QString& title = "Talk")
{
    auto* job = new TranscribeJob(JobType::audio, title, "", "");
    context.insert(job);
    Transcript transcript{job, {}, {}};
    for (int index = 0; index < 2; ++index) {
        auto* speaker = new SegmentSpeaker(QString("Speaker %1").arg(index + 1), index, std::nullopt);
        job->appendSpeaker(speaker);
        transcript.speakers.append(speaker);
        auto* segment = new TranscribeSegment(QString("segment %1").arg(index), job, index, index + 1, 1, index);
        segment->setSpeaker(speaker);
        // Each segment lasts one second and its two words take half of it each: segment 1 has
        // words from 1 to 1.5 and from 1.5 to 2.
        new TranscribeWord(segment, index, index + 0.5f, "one", 0.9f, 0);
        new TranscribeWord(segment, index + 0.5f, index + 1, "two", 0.9f, 1);
        transcript.segments.append(segment);
    }
    return transcript;
}

class ModelContextStore : public StoreFixture {
protected:
    // Row counts read straight from the file, past the context.
    qint64 rows(const char* table)
    {
        // A connection of its own sees only what has been committed, so unsaved changes of a
        // context are not counted.
        auto database = SqliteDatabase::open(storePath());
        EXPECT_TRUE(database.ok());
        auto count = database.value()->queryText(QString("SELECT count(*) FROM \"%1\"").arg(table));
        EXPECT_TRUE(count.ok());
        // A query without a value gives -1, which no real count can equal.
        return count.value().value_or("-1").toLongLong();
    }

    // Changes the file without the context knowing. A failed ASSERT leaves only this helper, and
    // the test that called it goes on.
    void execute(const QString& sql)
    {
        auto database = SqliteDatabase::open(storePath());
        ASSERT_TRUE(database.ok());
        ASSERT_FALSE(database.value()->execute(sql));
    }

    // Objects given to deleteLater go only when their deferred-delete event is delivered. No event
    // loop runs in these tests, so the events are sent by hand.
    static void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

} // namespace

TEST_F(ModelContextStore, TheFileIsAWriteAheadLoggedStoreOfSchemaVersion100)
{
    auto context = openStore();
    auto database = SqliteDatabase::open(storePath());
    ASSERT_TRUE(database.ok());
    EXPECT_EQ(database.value()->queryText("PRAGMA journal_mode").value(), "wal");
    EXPECT_EQ(database.value()->queryText("SELECT value FROM StoreMetadata WHERE key = 'schemaVersion'").value(),
              "1.0.0");
    // The index tables are left out by prefix because each FTS5 table brings several tables of its
    // own. A table added to the schema has to be counted here.
    EXPECT_EQ(database.value()
                  ->queryText("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'SegmentSearch%' "
                              "AND name NOT LIKE 'SegmentTrigram%' AND name NOT LIKE 'JobSearch%'")
                  .value(),
              "10");
    EXPECT_EQ(database.value()->queryText("SELECT group_concat(name) FROM sqlite_master WHERE sql LIKE '%USING fts5%'").value(),
              "SegmentSearch,SegmentTrigram,JobSearch");
}

TEST_F(ModelContextStore, AStoreOfAnotherSchemaVersionIsNotOpened)
{
    // Opening and closing once creates a complete store, so the version is the only thing wrong
    // with it afterwards.
    openStore().reset();
    execute("UPDATE StoreMetadata SET value = '2.0.0'");
    // Opened directly instead of through openStore, because the error is what the test looks at.
    Result<std::unique_ptr<ModelContext>> opened = ModelContext::open(storePath(), secrets);
    ASSERT_FALSE(opened.ok());
    EXPECT_TRUE(opened.error().description.contains("\"2.0.0\"")) << opened.error().description.toStdString();
}

// A store written before jobs recorded their translations' language gains the column when opened; a job
// with translations takes its target then as their language.
TEST_F(ModelContextStore, AStoreFromBeforeTheTranslationsLanguageTakesItFromTheTarget)
{
    {
        // The inner block closes the context before the table is altered, so the next opening
        // meets the file as an older program would have left it.
        auto context = openStore();
        Transcript translated = makeTranscript(*context, "translated");
        translated.job->setTranslateLanguge("es");
        translated.segments.first()->setTranslatedText("Hola");
        // This job has a target language but no translated segment, so it must not be given a
        // language when the column is added.
        makeTranscript(*context, "untranslated").job->setTranslateLanguge("fr");
        ASSERT_FALSE(context->save());
    }
    execute("ALTER TABLE TranscribeJob DROP COLUMN translatedLanguage");

    auto context = openStore();
    QHash<QString, std::optional<QString>> languages;
    for (TranscribeJob* job : context->fetchJobs().value())
        languages.insert(job->title(), job->translatedLanguage());
    EXPECT_EQ(languages.value("translated"), "es");
    EXPECT_EQ(languages.value("untranslated"), std::nullopt);

    // Both jobs are written, the one that was filled on opening and the one left without a
    // language, so the added column is shown to take new values in either case.
    for (TranscribeJob* job : context->fetchJobs().value())
        job->setTranslatedLanguage("de");
    ASSERT_FALSE(context->save());
    reopen(context);
    for (TranscribeJob* job : context->fetchJobs().value())
        EXPECT_EQ(job->translatedLanguage(), "de") << "the column is written like every other";
}

// Where a job ran is read back after the store is closed and opened again.
TEST_F(ModelContextStore, AJobsDeviceSurvivesReopeningTheStore)
{
    // The name has nested brackets and commas, to show that it is stored as plain text and comes
    // back unchanged.
    const QString device = "Vulkan0 (llvmpipe (LLVM 15.0.7, 256 bits), software)";
    {
        auto context = openStore();
        makeTranscript(*context, "on the card").job->setComputeDevice(device);
        makeTranscript(*context, "not said");
        ASSERT_FALSE(context->save());
    }
    auto context = openStore();
    QHash<QString, std::optional<QString>> devices;
    for (TranscribeJob* job : context->fetchJobs().value())
        devices.insert(job->title(), job->computeDevice());
    EXPECT_EQ(devices.value("on the card"), device);
    EXPECT_EQ(devices.value("not said"), std::nullopt);
}

// A store from before jobs kept their device opens with every job naming none, and keeps one written later.
TEST_F(ModelContextStore, AStoreFromBeforeTheDeviceGainsTheColumnEmpty)
{
    {
        auto context = openStore();
        // A value is set on purpose before the column is dropped. Finding none after the reopening
        // shows that the column came back empty.
        makeTranscript(*context, "old").job->setComputeDevice(QString("left by the drop below"));
        ASSERT_FALSE(context->save());
    }
    execute("ALTER TABLE TranscribeJob DROP COLUMN computeDevice");

    auto context = openStore();
    QList<TranscribeJob*> jobs = context->fetchJobs().value();
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0]->title(), "old");
    EXPECT_EQ(jobs[0]->computeDevice(), std::nullopt);
    // Adding the column must not disturb the rest of the job, so its segments are checked as well.
    EXPECT_EQ(jobs[0]->segments().size(), 2);

    jobs[0]->setComputeDevice(QString("the processor (the settings keep it on the processor)"));
    ASSERT_FALSE(context->save());
    reopen(context);
    EXPECT_EQ(context->fetchJobs().value()[0]->computeDevice(),
              QString("the processor (the settings keep it on the processor)"));
}

// A store from before jobs kept a vocabulary opens with every job taking the settings' list; a job's own list,
// an empty one too, is kept apart from none.
TEST_F(ModelContextStore, AStoreFromBeforeTheVocabularyGainsTheColumnEmpty)
{
    {
        auto context = openStore();
        makeTranscript(*context, "old").job->setVocabulary(QString("left by the drop below"));
        ASSERT_FALSE(context->save());
    }
    execute("ALTER TABLE TranscribeJob DROP COLUMN vocabulary");

    auto context = openStore();
    QList<TranscribeJob*> jobs = context->fetchJobs().value();
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0]->vocabulary(), std::nullopt);
    jobs[0]->setVocabulary(QString("Anna Lindqvist\nScrivora"));
    makeTranscript(*context, "none of its own");
    // QString("") is empty but not null. It has to come back as an empty list of the job's own,
    // not as the absence of one.
    makeTranscript(*context, "empty").job->setVocabulary(QString(""));
    ASSERT_FALSE(context->save());
    reopen(context);
    QHash<QString, std::optional<QString>> lists;
    for (TranscribeJob* job : context->fetchJobs().value())
        lists.insert(job->title(), job->vocabulary());
    EXPECT_EQ(lists.value("old"), QString("Anna Lindqvist\nScrivora"));
    EXPECT_EQ(lists.value("empty"), QString(""));
    EXPECT_EQ(lists.value("none of its own"), std::nullopt);
}

TEST_F(ModelContextStore, DeletingAJobDeletesItsSegmentsWordsAndSpeakers)
{
    auto context = openStore();
    Transcript kept = makeTranscript(*context, "kept");
    makeTranscript(*context, "deleted");
    ASSERT_FALSE(context->save());

    // After reopening, only the jobs are fetched, so the deletion has to reach segments, words and
    // speakers that were never loaded.
    reopen(context);
    TranscribeJob* deleted = nullptr;
    for (TranscribeJob* job : context->fetchJobs().value())
        if (job->title() == "deleted")
            deleted = job;
    ASSERT_TRUE(deleted);
    context->remove(deleted);
    ASSERT_FALSE(context->save());

    reopen(context);
    // What is left is the kept job alone: two segments, two speakers, and two words for each
    // segment.
    EXPECT_EQ(rows("TranscribeJob"), 1);
    EXPECT_EQ(rows("TranscribeSegment"), 2);
    EXPECT_EQ(rows("TranscribeWord"), 4);
    EXPECT_EQ(rows("SegmentSpeaker"), 2);
    // The context must agree with the file, so the same counts are taken through it.
    EXPECT_EQ(context->fetchAll<TranscribeSegment>().value().size(), 2);
    EXPECT_EQ(context->fetchAll<TranscribeWord>().value().size(), 4);
    EXPECT_EQ(context->fetchAll<SegmentSpeaker>().value().size(), 2);
}

TEST_F(ModelContextStore, DeletingASegmentDeletesItsWordsAndKeepsItsSpeakerAndJob)
{
    auto context = openStore();
    Transcript transcript = makeTranscript(*context);
    ASSERT_FALSE(context->save());
    context->remove(transcript.segments[0]);
    // The segment leaves its job's list at once, before the save.
    EXPECT_EQ(transcript.job->segments(), QList<TranscribeSegment*>{transcript.segments[1]});
    ASSERT_FALSE(context->save());

    reopen(context);
    TranscribeJob* job = context->fetchJobs().value()[0];
    EXPECT_EQ(job->segments().size(), 1);
    // Both speakers stay, even the one whose only segment was just deleted.
    EXPECT_EQ(job->speakers().size(), 2);
    EXPECT_EQ(rows("TranscribeWord"), 2);
}

TEST_F(ModelContextStore, DeletingASpeakerClearsItFromSegmentsAndDeletesNoSegment)
{
    auto context = openStore();
    Transcript transcript = makeTranscript(*context);
    ASSERT_FALSE(context->save());
    context->remove(transcript.speakers[0]);
    // The segment's reference is cleared in memory as soon as the speaker is removed, so nothing
    // has to wait for the save to see it.
    EXPECT_EQ(transcript.segments[0]->speaker(), nullptr);
    EXPECT_EQ(transcript.job->speakers(), QList<SegmentSpeaker*>{transcript.speakers[1]});
    ASSERT_FALSE(context->save());

    reopen(context);
    TranscribeJob* job = context->fetchJobs().value()[0];
    const QList<TranscribeSegment*> segments = job->orderedSegments();
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments[0]->speaker(), nullptr);
    // Stops the test before the next line would read a name through a null pointer.
    ASSERT_TRUE(segments[1]->speaker());
    EXPECT_EQ(segments[1]->speaker()->name(), "Speaker 2");
}

// Unsaved deletions already hold for rows read afterwards, including rows only the cascade reaches.
TEST_F(ModelContextStore, RowsReadAfterAnUnsavedDeleteFollowItsCascadeAndNullifyRules)
{
    auto context = openStore();
    makeTranscript(*context, "deleted");
    Transcript other = makeTranscript(*context, "other");
    ASSERT_FALSE(context->save());
    // The id is kept because the record itself belongs to the context that the reopening replaces.
    const QString otherSpeakerId = other.speakers[0]->id();

    reopen(context);
    for (TranscribeJob* job : context->fetchJobs().value()) {
        if (job->title() == "deleted")
            context->remove(job);
    }
    for (SegmentSpeaker* speaker : context->fetchAll<SegmentSpeaker>().value())
        if (speaker->id() == otherSpeakerId)
            context->remove(speaker);
    // Nothing has been saved, so the file still holds four segments and eight words. The context
    // has to leave out those of the removed job as it reads them.
    EXPECT_EQ(context->fetchAll<TranscribeSegment>().value().size(), 2);
    EXPECT_EQ(context->fetchAll<TranscribeWord>().value().size(), 4);
    for (TranscribeSegment* segment : context->fetchAll<TranscribeSegment>().value()) {
        EXPECT_EQ(segment->job()->title(), "other");
        // Position 0 is the segment of the removed speaker. Its row still names that speaker, and
        // the context must clear the reference on reading.
        if (segment->position() == 0) {
            EXPECT_EQ(segment->speaker(), nullptr);
        }
    }
}

TEST_F(ModelContextStore, ASegmentMovedAwayFromADeletedJobKeepsItsWords)
{
    auto context = openStore();
    Transcript source = makeTranscript(*context, "source");
    auto* target = new TranscribeJob(JobType::audio, "target", "", "");
    context->insert(target);
    ASSERT_FALSE(context->save());
    // The speaker belongs to the source job and will be deleted with it, so the segment lets go of
    // it before moving.
    source.segments[0]->setSpeaker(nullptr);
    source.segments[0]->setJob(target);
    // The file still lists the segment under the source job at this point. The deletion must
    // follow the job set in memory, or the moved segment and its words would be lost with the old
    // job.
    context->remove(source.job);
    ASSERT_FALSE(context->save());

    reopen(context);
    Result<QList<TranscribeJob*>> jobs = context->fetchJobs();
    ASSERT_EQ(jobs.value().size(), 1);
    ASSERT_EQ(jobs.value()[0]->segments().size(), 1);
    EXPECT_EQ(jobs.value()[0]->segments()[0]->words().size(), 2);
}

TEST_F(ModelContextStore, RemovedRecordsAreNotHandedOutAndGoAfterTheSave)
{
    auto context = openStore();
    Transcript transcript = makeTranscript(*context);
    ASSERT_FALSE(context->save());
    // A QPointer turns null when its object is destroyed, so it can show later whether the records
    // are really gone.
    QPointer<TranscribeJob> job = transcript.job;
    QPointer<TranscribeWord> word = transcript.segments[0]->words()[0];
    context->remove(job);
    // A removed record stays a valid object until after the save. It is marked as deleted and has
    // no context any more, and fetches already leave it out.
    EXPECT_TRUE(job->isDeleted());
    EXPECT_EQ(job->modelContext(), nullptr);
    EXPECT_TRUE(context->fetchJobs().value().isEmpty());
    EXPECT_TRUE(context->fetchAll<TranscribeWord>().value().isEmpty());
    ASSERT_FALSE(context->save());
    // The save only schedules the destruction; delivering the events carries it out, for the job
    // and for the words that went with it.
    runDeferredDeletes();
    EXPECT_TRUE(job.isNull());
    EXPECT_TRUE(word.isNull());
}

TEST_F(ModelContextStore, OneObjectStandsForOneRow)
{
    auto context = openStore();
    makeTranscript(*context);
    ASSERT_FALSE(context->save());
    // Reopening drops the objects made above, so every object below comes from reading a row.
    reopen(context);
    TranscribeJob* job = context->fetchJobs().value()[0];
    EXPECT_EQ(context->fetchJobs().value()[0], job);
    // The segment is reached by a fetch of its own first and through its job afterwards. Both ways
    // must lead to the same objects, and the list must not hold the segment twice.
    TranscribeSegment* segment = context->fetchAll<TranscribeSegment>().value()[0];
    EXPECT_EQ(segment->job(), job);
    EXPECT_TRUE(job->segments().contains(segment));
    EXPECT_EQ(job->segments().size(), 2);
}

// The job list must not read thousands of segments at start-up: a change made to the file after the
// job list was fetched shows when the segments are first asked for.
TEST_F(ModelContextStore, ASegmentsWordsAndSpeakersAreReadWhenFirstAskedFor)
{
    auto context = openStore();
    makeTranscript(*context);
    ASSERT_FALSE(context->save());
    reopen(context);
    TranscribeJob* job = context->fetchJobs().value()[0];
    // The change comes after the job was fetched and before its segments are asked for, so the new
    // text only shows if they are read on demand.
    execute("UPDATE TranscribeSegment SET text = 'edited on disk'; UPDATE TranscribeWord SET word = 'w';"
            "UPDATE SegmentSpeaker SET name = 'n'");
    ASSERT_EQ(job->segments().size(), 2);
    EXPECT_EQ(job->segments()[0]->text(), "edited on disk");
    EXPECT_EQ(job->speakers()[0]->name(), "n");
    // The segments are loaded by now but their words are not, so this second change shows that
    // words are read separately again.
    execute("UPDATE TranscribeWord SET word = 'later'");
    EXPECT_EQ(job->segments()[0]->words()[0]->word(), "later");
}

TEST_F(ModelContextStore, SegmentsAddedBeforeTheStoredOnesAreReadComeAfterThem)
{
    auto context = openStore();
    makeTranscript(*context);
    ASSERT_FALSE(context->save());
    reopen(context);
    TranscribeJob* job = context->fetchJobs().value()[0];
    // The job's stored segments have not been read yet when this one is attached. The first call
    // of segments() has to read them and put them ahead of it.
    auto* added = new TranscribeSegment("added", job, 5, 6, 1, 5);
    const QList<TranscribeSegment*> segments = job->segments();
    ASSERT_EQ(segments.size(), 3);
    EXPECT_EQ(segments[2], added);
    EXPECT_EQ(segments[0]->text(), "segment 0");
}

TEST_F(ModelContextStore, FetchedJobsAreNewestFirstIncludingUnsavedOnes)
{
    auto context = openStore();
    const QDateTime base = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    // The days are inserted out of order, so that neither the order of insertion nor its reverse
    // can pass for newest first.
    for (int day : {2, 0, 1}) {
        auto* job = new TranscribeJob(JobType::audio, QString::number(day), "", "");
        job->setDateCreated(base.addDays(day));
        context->insert(job);
    }
    ASSERT_FALSE(context->save());
    reopen(context);
    // This job exists only in memory, so the fetch has to merge it with the stored rows by date
    // instead of adding it at the end.
    auto* unsaved = new TranscribeJob(JobType::audio, "3", "", "");
    unsaved->setDateCreated(base.addDays(3));
    context->insert(unsaved);
    QStringList titles;
    for (TranscribeJob* job : context->fetchJobs().value())
        titles << job->title();
    EXPECT_EQ(titles, (QStringList{"3", "2", "1", "0"}));
}

TEST_F(ModelContextStore, InsertingAnIdThatIsStoredUpdatesThatRowAndKeepsItsChildren)
{
    auto context = openStore();
    Transcript transcript = makeTranscript(*context);
    const QString id = transcript.job->id();
    ASSERT_FALSE(context->save());

    reopen(context);
    auto* replacement = new TranscribeJob(JobType::video, "replacement", "", "");
    // The id is set before the insert, which is how the context can match the new record to the
    // stored row.
    replacement->setId(id);
    context->insert(replacement);
    // The replacement already has the stored job's segments before anything is saved.
    EXPECT_EQ(replacement->segments().size(), 2);
    ASSERT_FALSE(context->save());

    reopen(context);
    Result<QList<TranscribeJob*>> jobs = context->fetchJobs();
    ASSERT_EQ(jobs.value().size(), 1);
    EXPECT_EQ(jobs.value()[0]->title(), "replacement");
    EXPECT_EQ(jobs.value()[0]->type(), JobType::video);
    EXPECT_EQ(jobs.value()[0]->segments().size(), 2);
    // The words survive as well, so the row was updated in place; deleting it and writing a new
    // one would have taken them along.
    EXPECT_EQ(rows("TranscribeWord"), 4);
}

TEST_F(ModelContextStore, AReplacementTakesTheLoadedRecordsPlace)
{
    auto context = openStore();
    context->insert(new SottovoxModel("tiny", "Tiny", "75 MB", std::nullopt, "ggml-tiny.bin", false, std::nullopt));
    Transcript transcript = makeTranscript(*context);
    ASSERT_FALSE(context->save());

    // This has the id of the model saved above, which is still loaded. The new object must push
    // out the old one, not stand beside it.
    auto* row = new SottovoxModel("tiny", "Tiny", "75 MB", "downloaded", "ggml-tiny.bin", true,
                                  QDateTime::fromMSecsSinceEpoch(1'700'000'000'000));
    context->insert(row);
    auto* speaker = new SegmentSpeaker("Renamed", 0, std::nullopt);
    speaker->setId(transcript.speakers[0]->id());
    context->insert(speaker);
    // The old speaker leaves the context, and the segment that pointed to it now points to the new
    // one without being touched by the test.
    EXPECT_EQ(transcript.speakers[0]->modelContext(), nullptr);
    EXPECT_EQ(transcript.segments[0]->speaker(), speaker);
    EXPECT_EQ(context->fetchAll<SottovoxModel>().value(), QList<SottovoxModel*>{row});
    ASSERT_FALSE(context->save());

    reopen(context);
    Result<QList<SottovoxModel*>> rowsRead = context->fetchAll<SottovoxModel>();
    ASSERT_EQ(rowsRead.value().size(), 1);
    EXPECT_TRUE(rowsRead.value()[0]->isDownloaded());
    EXPECT_EQ(rowsRead.value()[0]->desc(), "downloaded");
    // Still two speakers: the replacement took over the row of the first.
    EXPECT_EQ(rows("SegmentSpeaker"), 2);
    EXPECT_EQ(context->fetchJobs().value()[0]->orderedSegments()[0]->speaker()->name(), "Renamed");
}

TEST_F(ModelContextStore, ARowRemovedAndInsertedAgainBeforeTheSaveIsStoredOnce)
{
    auto context = openStore();
    QPointer<SottovoxModel> sameObject;
    // The two rounds cover two cases: "tiny" is removed and replaced by a new object with the same
    // id, while "base" is removed and the same object is inserted again.
    for (const QString id : {"tiny", "base"}) {
        auto* old = new SottovoxModel(id, id, "75 MB", std::nullopt, "ggml.bin", true, std::nullopt);
        context->insert(old);
        ASSERT_FALSE(context->save());
        // There is no save between the removal and the insert, so one save has to turn both into a
        // single stored row.
        context->remove(old);
        SottovoxModel* again = id == "tiny" ? new SottovoxModel(id, id, "75 MB", std::nullopt, "ggml.bin", false,
                                                                std::nullopt)
                                            : old;
        again->setDesc("again");
        context->insert(again);
        ASSERT_FALSE(context->save());
        // After the loop this points to the object of the second round, the one that was both
        // removed and inserted again.
        sameObject = again;
    }
    runDeferredDeletes();
    EXPECT_FALSE(sameObject.isNull()) << "a removed record inserted again is not deleted by the save";
    reopen(context);
    Result<QList<SottovoxModel*>> stored = context->fetchAll<SottovoxModel>();
    ASSERT_EQ(stored.value().size(), 2);
    for (SottovoxModel* row : stored.value())
        EXPECT_EQ(row->desc(), "again");
}

TEST_F(ModelContextStore, AFailedSaveKeepsTheChangesInMemoryForTheNextSave)
{
    auto context = openStore();
    auto* job = new TranscribeJob(JobType::audio, "before", "", "");
    context->insert(job);
    ASSERT_FALSE(context->save());
    // The failing save gets two kinds of change, an update of a stored row and a new row, and must
    // lose neither.
    job->setTitle("after");
    new TranscribeSegment("new", job, 0, 1, 1, 0);

    // A busy store is waited for, so the save is failed by a statement that cannot run: the update of the job
    // reaches a function no connection has.
    execute("CREATE TRIGGER failing BEFORE UPDATE ON TranscribeJob BEGIN SELECT missingFunction(); END");
    testing::internal::CaptureStdout();
    // saveContext prints the error instead of returning it, so the output is captured to see it.
    ModeContextService::saveContext(*context);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Failed to save context: no such function: missingFunction\n");
    // The segment is still pending along with the title, so the next save can write both.
    EXPECT_TRUE(context->hasChanges());
    EXPECT_EQ(job->title(), "after");
    EXPECT_EQ(job->segments().size(), 1);
    // With the trigger gone, the same changes can be written without being made again.
    execute("DROP TRIGGER failing");

    EXPECT_FALSE(context->save());
    EXPECT_FALSE(context->hasChanges());
    reopen(context);
    TranscribeJob* stored = context->fetchJobs().value()[0];
    EXPECT_EQ(stored->title(), "after");
    EXPECT_EQ(stored->segments().size(), 1);
}

// Two contexts opened on one store before either saves: each new row, and what it owns, takes a key of its own
// from the store when it is written, so neither save overwrites the other's rows.
TEST_F(ModelContextStore, TwoContextsOnOneStoreKeepEachOthersNewRows)
{
    // Both contexts are open before either writes, so neither can know of the rows the other is
    // about to add.
    auto first = openStore();
    auto second = openStore();
    const Transcript one = makeTranscript(*first, "One");
    const Transcript two = makeTranscript(*second, "Two");
    ASSERT_FALSE(first->save());
    ASSERT_FALSE(second->save());
    // The first context saves once more after the second has written, so an update with a wrong
    // key would land on the other's row.
    one.job->setTitle("One edited");
    ASSERT_FALSE(first->save());

    reopen(first);
    QStringList found;
    for (TranscribeJob* job : first->fetchJobs().value()) {
        QStringList speakers;
        // Each segment is written out with its text, its speaker's name and its number of words,
        // such as "segment 0:Speaker 1:2", so a child attached to the wrong parent would show.
        for (const TranscribeSegment* segment : job->orderedSegments())
            speakers << segment->text() + ":" + (segment->speaker() ? segment->speaker()->name() : "none") + ":"
                            + QString::number(segment->words().size());
        found << job->title() + " " + speakers.join(", ");
    }
    found.sort();
    EXPECT_EQ(found, (QStringList{"One edited segment 0:Speaker 1:2, segment 1:Speaker 2:2",
                                  "Two segment 0:Speaker 1:2, segment 1:Speaker 2:2"}));
    // Two transcripts with four words and two speakers each.
    EXPECT_EQ(rows("TranscribeWord"), 8);
    EXPECT_EQ(rows("SegmentSpeaker"), 4);
}

// A row the store refuses stays out of the save and in memory, with what it owns; the other rows land.
TEST_F(ModelContextStore, ARowTheStoreRefusesIsKeptInMemoryWhileTheOthersAreSaved)
{
    auto context = openStore();
    auto* first = new TranscribeJob(JobType::audio, "first", "", "");
    auto* second = new TranscribeJob(JobType::audio, "second", "", "");
    context->insert(first);
    context->insert(second);
    ASSERT_FALSE(context->save());
    // The proper ids are kept so that the conflicts can be undone further down.
    const QString secondId = second->id();
    first->setTitle("first, edited");
    // Two stored jobs now share one id, which the store's unique rule refuses when the second is
    // updated.
    second->setId(first->id());
    auto* fresh = new TranscribeJob(JobType::audio, "fresh", "", "");
    context->insert(fresh);
    const QString freshId = fresh->id();
    // The id is changed only after the insert. Inserting a record that already had the first job's
    // id would make it take that job's place instead of causing a conflict.
    fresh->setId(first->id());
    new TranscribeSegment("owned by the refused job", fresh, 0, 1, 1, 0);
    auto* landing = new TranscribeJob(JobType::audio, "landing", "", "");
    context->insert(landing);
    new TranscribeSegment("owned by a good job", landing, 0, 1, 1, 0);

    testing::internal::CaptureStdout();
    Status failed = context->save();
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(failed);
    // The three are the second job, the fresh job and the fresh job's segment, which cannot be
    // written without its job.
    EXPECT_TRUE(failed->description.startsWith("3 of the changed records could not be written"))
        << failed->description.toStdString();
    EXPECT_TRUE(failed->description.contains("UNIQUE")) << failed->description.toStdString();
    EXPECT_NE(printed.find("was not saved"), std::string::npos) << printed;
    // The first job, the second with its old row, and the landing job are stored; the only segment
    // is the landing job's.
    EXPECT_EQ(rows("TranscribeJob"), 3);
    EXPECT_EQ(rows("TranscribeSegment"), 1);
    auto database = SqliteDatabase::open(storePath());
    // Only the first row's value is returned, and it shows that the good edit was saved beside the
    // refused ones.
    EXPECT_EQ(database.value()->queryText("SELECT title FROM TranscribeJob ORDER BY pk").value(), "first, edited");
    EXPECT_TRUE(context->hasChanges());

    // With the ids put right, the next save writes what was held back, which brings the file to
    // four jobs and two segments.
    second->setId(secondId);
    fresh->setId(freshId);
    EXPECT_FALSE(context->save());
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(rows("TranscribeJob"), 4);
    EXPECT_EQ(rows("TranscribeSegment"), 2);
}

// The store cannot hold NaN or infinity; before, one such time stopped every later save.
TEST_F(ModelContextStore, NonFiniteTimesAreRefusedAndLaterSavesLand)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    auto context = openStore();
    auto* job = new TranscribeJob(JobType::audio, "Talk", "", "");
    context->insert(job);
    testing::internal::CaptureStdout();
    // The output is captured from before the constructors on, and those replace a bad number
    // without a "Refused" line: the five counted below come from the five setter calls with a bad
    // value.
    auto* segment = new TranscribeSegment("made from NaN", job, nan, infinity, nan, 0);
    auto* word = new TranscribeWord(segment, nan, 1, "word", -infinity, 0);
    // A good value goes in first, so that the refused one after it has something to leave
    // unchanged.
    segment->setStart(2);
    segment->setStart(nan);
    segment->setEnd(infinity);
    segment->setDuration(-infinity);
    word->setEnd(nan);
    word->setProbability(nan);
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_EQ(printed.count("Refused "), 5) << printed.toStdString();
    EXPECT_TRUE(printed.contains("Refused nan start of TranscribeSegment " + segment->id())) << printed.toStdString();
    // A refused value keeps the one before it: the start stays at the 2 just set, the segment's
    // end at the 0 the constructor put in place of infinity, and the word's end at its original 1.
    EXPECT_EQ(segment->start(), 2.0f);
    EXPECT_EQ(segment->end(), 0.0f);
    EXPECT_EQ(segment->duration(), 0.0f);
    EXPECT_EQ(word->start(), 0.0f);
    EXPECT_EQ(word->end(), 1.0f);
    EXPECT_EQ(word->probability(), 0.0f);
    EXPECT_FALSE(context->save());

    // A second job checks that saves go on working after the refusals.
    auto* later = new TranscribeJob(JobType::audio, "Later", "", "");
    context->insert(later);
    new TranscribeSegment("later", later, 1, 2, 1, 0);
    EXPECT_FALSE(context->save());
    reopen(context);
    EXPECT_EQ(context->fetchJobs().value().size(), 2);
    EXPECT_EQ(context->fetchAll<TranscribeSegment>().value().size(), 2);
    const QList<TranscribeWord*> words = context->fetchAll<TranscribeWord>().value();
    ASSERT_EQ(words.size(), 1);
    EXPECT_EQ(words[0]->end(), 1.0f);
}

// One job row with a status this program does not know used to empty the whole job list.
TEST_F(ModelContextStore, ARowThatCannotBeReadIsSkippedAndTheOthersLoad)
{
    auto context = openStore();
    const Transcript first = makeTranscript(*context, "first");
    const Transcript bad = makeTranscript(*context, "bad");
    makeTranscript(*context, "third");
    ASSERT_FALSE(context->save());
    // The ids are copied before the context that holds the records is closed.
    const QString badId = bad.job->id();
    const QString firstId = first.job->id();
    context.reset();
    // The status is changed in the file while no context is open, so the bad value is met on
    // reading.
    execute(QString("UPDATE TranscribeJob SET jobStatus = 'paused' WHERE id = '%1'").arg(badId));

    testing::internal::CaptureStdout();
    context = openStore();
    Result<QList<TranscribeJob*>> jobs = context->fetchJobs();
    // The second fetch meets the same bad row, yet the message may appear only once.
    context->fetchJobs();
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
    ASSERT_TRUE(jobs.ok()) << jobs.error().description.toStdString();
    QStringList titles;
    for (const TranscribeJob* job : jobs.value())
        titles.append(job->title());
    titles.sort();
    EXPECT_EQ(titles, QStringList({"first", "third"}));
    EXPECT_EQ(printed.count("Skipped TranscribeJob " + badId + ": "), 1) << printed.toStdString();
    EXPECT_TRUE(printed.contains("\"paused\"")) << printed.toStdString();
    for (const TranscribeJob* job : jobs.value()) {
        if (job->id() == firstId) {
            EXPECT_EQ(job->segments().size(), 2);
        }
    }
    // The file holds six segments; the two of the skipped job are left out with it.
    EXPECT_EQ(context->fetchAll<TranscribeSegment>().value().size(), 4);

    // The row stays in the file, untouched by later saves.
    context->insert(new TranscribeJob(JobType::audio, "new", "", ""));
    ASSERT_FALSE(context->save());
    // The skipped job is still among the four rows, with the two good ones and the new one, and
    // all six segments remain.
    EXPECT_EQ(rows("TranscribeJob"), 4);
    EXPECT_EQ(rows("TranscribeSegment"), 6);
}

// Checking the version comes first: setting the journal mode alone would rewrite a newer store's header.
TEST_F(ModelContextStore, AStoreOfANewerSchemaIsLeftExactlyAsItWas)
{
    // Both journal modes are tried, since a store that already uses the write-ahead log could be
    // changed in other ways than one that does not.
    for (const char* journal : {"DELETE", "WAL"}) {
        SCOPED_TRACE(journal);
        const QString path = home.dataHome() + "/newer-" + journal + ".store";
        {
            // The block closes the connection before the bytes are read. Closing the last
            // connection also moves a write-ahead log into the main file, so the copy taken below
            // is complete.
            auto database = SqliteDatabase::open(path);
            ASSERT_TRUE(database.ok());
            ASSERT_FALSE(database.value()->execute(
                QString("PRAGMA journal_mode = %1;"
                        "CREATE TABLE StoreMetadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                        "INSERT INTO StoreMetadata VALUES ('schemaVersion', '2.0.0');"
                        "CREATE TABLE TranscribeJob (pk INTEGER PRIMARY KEY, id TEXT, futureField BLOB);"
                        "INSERT INTO TranscribeJob VALUES (1, 'JOB', x'0102');")
                    .arg(journal)));
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        // The refusal has to come before anything is written, so the file is compared byte for
        // byte afterwards.
        Result<std::unique_ptr<ModelContext>> opened = ModelContext::open(path, secrets);
        ASSERT_FALSE(opened.ok());
        EXPECT_TRUE(opened.error().description.contains("\"2.0.0\"")) << opened.error().description.toStdString();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
        // No log file may be left beside the store either.
        EXPECT_FALSE(QFile::exists(path + "-wal"));
    }
}
