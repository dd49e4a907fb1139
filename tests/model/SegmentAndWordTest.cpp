/*
 * Checks the links between jobs, segments, words and speakers, and that they survive saving and
 * reopening the store. A record built with a parent attaches itself to it, which is why some are
 * created with a bare `new` and no variable. Attaching to a record that is already in a context
 * brings the new one in as well, and inserting a job brings in what was linked to it before. The
 * last test follows the UTF-8 copies of a segment's texts through edits and a reload.
 */
#include "StoreFixture.h"

#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"

namespace {

class SegmentAndWord : public StoreFixture {};

// Reduces the words to their positions, in list order, so that an expected order can be written as
// plain numbers.
QList<qint64> positions(const QList<TranscribeWord*>& words)
{
    QList<qint64> list;
    for (const TranscribeWord* word : words)
        list.append(word->position());
    return list;
}

} // namespace

TEST_F(SegmentAndWord, ANewSegmentStartsWithItsTextAsOriginalAndNothingElse)
{
    TranscribeJob job(JobType::audio, "t", "", "");
    auto* segment = new TranscribeSegment("Hello there", &job, 1.5f, 2.25f, 0.75f, 4);
    EXPECT_EQ(segment->id().size(), 36);
    EXPECT_EQ(segment->originalText(), "Hello there");
    EXPECT_FALSE(segment->favorite());
    EXPECT_EQ(segment->speaker(), nullptr);
    EXPECT_EQ(segment->translatedText(), std::nullopt);
    EXPECT_TRUE(segment->words().isEmpty());
    EXPECT_EQ(segment->job(), &job);
    EXPECT_EQ(job.segments(), QList<TranscribeSegment*>{segment});
    // The original is taken once, at construction; later edits change only the current text.
    segment->setText("Hello, there.");
    EXPECT_EQ(segment->originalText(), "Hello there");
    // Deleting the segment also takes it out of the job's list, so no dangling pointer stays
    // behind.
    delete segment;
    EXPECT_TRUE(job.segments().isEmpty());
}

TEST_F(SegmentAndWord, OrderedWordsSortsStablyOnEveryRead)
{
    TranscribeSegment segment("s");
    // Created in the order 3, 1, 1, 2, so neither creation order nor its reverse would pass for
    // sorted.
    auto* three = new TranscribeWord(&segment, 0, 0, "c", 1, 3);
    auto* firstOne = new TranscribeWord(&segment, 0, 0, "a", 1, 1);
    auto* secondOne = new TranscribeWord(&segment, 0, 0, "a2", 1, 1);
    new TranscribeWord(&segment, 0, 0, "b", 1, 2);
    QList<TranscribeWord*> ordered = segment.orderedWords();
    EXPECT_EQ(positions(ordered), (QList<qint64>{1, 1, 2, 3}));
    // Words with equal positions keep the order in which they were added: "a" comes before "a2".
    EXPECT_EQ(ordered[0], firstOne);
    EXPECT_EQ(ordered[1], secondOne);
    EXPECT_EQ(ordered[3], three);
    // Added after the first read; its position 0 must put it in front, which an order remembered
    // from before would miss.
    new TranscribeWord(&segment, 0, 0, "z", 1, 0);
    EXPECT_EQ(positions(segment.orderedWords()), (QList<qint64>{0, 1, 1, 2, 3}));
    // No context owns these words, so the test deletes them itself.
    qDeleteAll(segment.words());
}

TEST_F(SegmentAndWord, MovingAWordOrASegmentMovesItBetweenOwnersAndIsSaved)
{
    auto context = openStore();
    auto* jobA = new TranscribeJob(JobType::audio, "A", "", "");
    auto* jobB = new TranscribeJob(JobType::audio, "B", "", "");
    context->insert(jobA);
    context->insert(jobB);
    auto* first = new TranscribeSegment("first", jobA, 0, 1, 1, 0);
    auto* second = new TranscribeSegment("second", jobA, 1, 2, 1, 1);
    auto* word = new TranscribeWord(first, 0, 0.5f, "moved", 0.5f, 1);
    ASSERT_FALSE(context->save());

    // One setter updates both ends: the word leaves the first segment's list and enters the
    // second's.
    word->setSegment(second);
    EXPECT_TRUE(first->words().isEmpty());
    EXPECT_EQ(second->words(), QList<TranscribeWord*>{word});
    // The word is not mentioned here; it moves along with its segment, so job B ends up with one
    // word and job A with none.
    second->setJob(jobB);
    EXPECT_EQ(jobA->segments(), QList<TranscribeSegment*>{first});
    EXPECT_EQ(jobB->segments(), QList<TranscribeSegment*>{second});
    ASSERT_FALSE(context->save());

    reopen(context);
    // Jobs are told apart by title, as the order of the fetched list is not relied on.
    for (TranscribeJob* job : context->fetchJobs().value()) {
        ASSERT_EQ(job->segments().size(), 1);
        const TranscribeSegment* segment = job->segments()[0];
        EXPECT_EQ(segment->text(), job->title() == "A" ? "first" : "second");
        EXPECT_EQ(segment->words().size(), job->title() == "A" ? 0 : 1);
    }
}

// A record attached to a stored one joins its context, as the runners rely on.
TEST_F(SegmentAndWord, RecordsLinkedToAStoredRecordAreSavedWithoutAnInsert)
{
    auto context = openStore();
    auto* job = new TranscribeJob(JobType::audio, "t", "", "");
    context->insert(job);
    auto* segment = new TranscribeSegment("s", job, 0, 1, 1, 0);
    auto* word = new TranscribeWord(segment, 0, 1, "w", 1, 0);
    auto* speaker = new SegmentSpeaker("Speaker 1", 0, "#0000FF");
    // The speaker gets no parent when built, so this link alone must bring it into the context.
    // The segment came in through its job and the word through its segment.
    segment->setSpeaker(speaker);
    EXPECT_EQ(segment->modelContext(), context.get());
    EXPECT_EQ(word->modelContext(), context.get());
    EXPECT_EQ(speaker->modelContext(), context.get());
    ASSERT_FALSE(context->save());
    reopen(context);
    EXPECT_EQ(context->fetchAll<TranscribeWord>().value().size(), 1);
    EXPECT_EQ(context->fetchAll<SegmentSpeaker>().value().size(), 1);
}

// A whole graph built before insertion goes in with its root.
TEST_F(SegmentAndWord, InsertingAJobInsertsTheGraphBuiltBeforeIt)
{
    auto context = openStore();
    auto* job = new TranscribeJob(JobType::audio, "t", "", "");
    auto* segment = new TranscribeSegment("s", job, 0, 1, 1, 0);
    new TranscribeWord(segment, 0, 1, "w", 1, 0);
    // Linked to the job but to no segment, so the insertion has to follow the job's speakers as
    // well as its segments.
    job->appendSpeaker(new SegmentSpeaker("Speaker 1", 0, std::nullopt));
    context->insert(job);
    ASSERT_FALSE(context->save());
    reopen(context);
    TranscribeJob* loaded = context->fetchJobs().value().value(0);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->segments().size(), 1);
    EXPECT_EQ(loaded->segments()[0]->words().size(), 1);
    EXPECT_EQ(loaded->speakers().size(), 1);
}

// The exports copy these bytes instead of the texts: they must follow every way a text changes, be current
// by the time a change is announced, and come back with the segment from the store.
TEST_F(SegmentAndWord, TheUtf8TextFollowsTheTextsThroughEditsAndTheStore)
{
    auto context = openStore();
    auto* job = new TranscribeJob(JobType::audio, "t", "", "");
    context->insert(job);
    auto* segment = new TranscribeSegment("Grüße", job, 0, 1, 1, 0);
    EXPECT_EQ(segment->utf8().text(), "Grüße");
    // A missing translation reads as empty bytes.
    EXPECT_EQ(segment->utf8().translation(), "");

    QByteArray seenOnChange;
    QObject::connect(segment, &TranscribeSegment::changed, [&] {
        // Copied while the signal is being delivered, so the checks see the bytes as they stood
        // when the change was announced, not as they became later.
        seenOnChange = segment->utf8().text().toByteArray() + '|' + segment->utf8().translation().toByteArray();
    });
    segment->setTranslatedText(QStringLiteral("Greetings 日本"));
    EXPECT_EQ(seenOnChange, "Grüße|Greetings 日本");
    // Half of a surrogate pair has no valid UTF-8 form. The expected bytes come from toUtf8(), so
    // the segment must treat it just as Qt does.
    const QString loneSurrogate = QString("Lone ") + QChar(0xD800);
    segment->setText(loneSurrogate);
    EXPECT_EQ(seenOnChange, loneSurrogate.toUtf8() + "|Greetings 日本");
    segment->setText(QStringLiteral("Hallo"));
    segment->setTranslatedText(std::nullopt);
    // Clearing the translation must empty its bytes too, leaving nothing after the bar.
    EXPECT_EQ(seenOnChange, "Hallo|");
    segment->setTranslatedText(QStringLiteral("Hello"));
    ASSERT_FALSE(context->save());

    reopen(context);
    const QList<TranscribeSegment*> stored = context->fetchAll<TranscribeSegment>().value();
    ASSERT_EQ(stored.size(), 1);
    // Both texts were changed after construction, so these bytes must come from the stored texts
    // and not from "Grüße".
    EXPECT_EQ(stored[0]->utf8().text(), "Hallo");
    EXPECT_EQ(stored[0]->utf8().translation(), "Hello");
}
