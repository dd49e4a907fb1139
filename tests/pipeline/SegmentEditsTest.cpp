/*
 * Edits finished transcripts through the job's view model and checks the result both in memory and
 * in the store file. Most tests start from one stored job with three short segments, change it by
 * deleting, inserting, removing files or cancelling, and then compare. stored() opens the file a
 * second time, so an edit that was made but not saved shows up as a difference. The table-driven
 * segment tests remove their job after each case, because stored() counts the segments and words
 * of all jobs.
 */
#include "PipelineFixture.h"

#include "engines/runners/AppleTranscribeVM.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"

#include <QDir>
#include <QFile>

namespace {

class SegmentEditsTest : public PipelineFixture {
protected:
    // A stored job with three segments of two words each at positions 0, 1, 2.
    TranscribeJob* jobWithSegments()
    {
        const QString media = home.path() + "/talk.mp3";
        touch(media);
        TranscribeJob* job = addJob("Talk", media, JobStatus::completed);
        for (int i = 0; i < 3; ++i) {
            // Segment i runs from i to i + 0.8 and its two words meet in the middle. For i = 1 the
            // words cover 1.0 to 1.4 and 1.4 to 1.8, with 3 and 4 as their last arguments, so
            // those numbers run on from 1 to 6 across the job.
            auto* segment = new TranscribeSegment(QString("segment %1").arg(i), job, float(i), float(i) + 0.8f, 0.8f, i);
            new TranscribeWord(segment, float(i), float(i) + 0.4f, " segment", 0.9f, 2 * i + 1);
            new TranscribeWord(segment, float(i) + 0.4f, float(i) + 0.8f, QString(" %1").arg(i), 0.9f, 2 * i + 2);
        }
        // save() gives back an error if there is one, so false means success.
        EXPECT_FALSE(context->save());
        return job;
    }

    // Creates missing parent folders too, which the cached wav's path may need. A failed ASSERT
    // leaves this function but not the test that called it.
    static void touch(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
    }

    // What a second connection finds in the store file: segment texts by position, and the word count.
    std::pair<QStringList, int> stored()
    {
        Result<std::unique_ptr<ModelContext>> reader =
            ModelContext::open(home.dataHome() + "/Quillmark/default.store", secrets);
        EXPECT_TRUE(reader.ok());
        QList<TranscribeSegment*> segments = reader.value()->fetchAll<TranscribeSegment>().value();
        // Sorted here so that the comparison does not rest on the order in which the store returns
        // its records.
        std::stable_sort(segments.begin(), segments.end(),
                         [](auto* a, auto* b) { return a->position() < b->position(); });
        QStringList texts;
        for (const TranscribeSegment* segment : segments)
            texts.append(segment->text());
        return {texts, int(reader.value()->fetchAll<TranscribeWord>().value().size())};
    }

    static QStringList texts(const QList<TranscribeSegment*>& segments)
    {
        QStringList result;
        for (const TranscribeSegment* segment : segments)
            result.append(segment->text());
        return result;
    }
};

} // namespace

TEST_F(SegmentEditsTest, DeletingASegmentRemovesItsRecordAndWordsFromPageAndStore)
{
    struct Case {
        int index;
        QStringList remaining;
    };
    // Takes the middle, the first and the last segment in turn, so both ends of the list are
    // covered.
    for (const Case& c : {Case{1, {"segment 0", "segment 2"}}, Case{0, {"segment 1", "segment 2"}},
                          Case{2, {"segment 0", "segment 1"}}}) {
        TranscribeJob* job = jobWithSegments();
        TranscribeJobVM& viewModel = jobVM(job);
        viewModel.deleteSegment(job->orderedSegments().at(c.index));

        EXPECT_EQ(texts(job->orderedSegments()), c.remaining) << c.index;
        // The unordered list must have lost the segment as well, not just the ordered view of it.
        EXPECT_EQ(texts(job->segments()).size(), 2) << c.index;
        const auto [storedTexts, words] = stored();
        EXPECT_EQ(storedTexts, c.remaining) << c.index;
        // Three segments with two words each make six; deleting one segment has to take its two
        // words along and leave four.
        EXPECT_EQ(words, 4) << c.index;
        // Clears the store for the next case, whose counts would otherwise include this job.
        context->remove(job);
        ASSERT_FALSE(context->save());
    }
}

// Segments lie at 0-0.8, 1-1.8 and 2-2.8; a new one fills the gap after its predecessor, up to two seconds.
TEST_F(SegmentEditsTest, InsertingPutsAnEmptySegmentIntoTheGapRightAfterThePredecessor)
{
    // after is the index of the predecessor, mediaLength the job's duration, and end the expected
    // end of the new segment in seconds.
    struct Case {
        const char* name;
        int after;
        std::optional<double> mediaLength;
        bool touchingNext;
        QStringList order;
        float end;
    };
    const QStringList afterFirst{"segment 0", "", "segment 1", "segment 2"};
    const QStringList afterLast{"segment 0", "segment 1", "segment 2", ""};
    // After the first segment, 0.8 + 2 would give 2.8, but the next one starts at 1.0 and sets the
    // limit. After the last, 2.8 + 2 gives 4.8 unless the media ends sooner, as at 3.5. A length
    // of 0.0 counts as unknown; taken literally it would put the end before the start.
    const Case cases[] = {
        {"up to the next segment", 0, 10.0, false, afterFirst, 1.0f},
        {"no gap before the next", 0, 10.0, true, afterFirst, 0.8f},
        {"last, media long enough", 2, 10.0, false, afterLast, 4.8f},
        {"last, up to the media's end", 2, 3.5, false, afterLast, 3.5f},
        {"last, media length unknown", 2, std::nullopt, false, afterLast, 4.8f},
        {"last, media length not read", 2, 0.0, false, afterLast, 4.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TranscribeJob* job = jobWithSegments();
        job->setDuration(c.mediaLength);
        // Moves the second segment back to where the first one ends, which leaves a gap of zero
        // and so an inserted segment of zero length.
        if (c.touchingNext)
            job->orderedSegments().at(1)->setStart(0.8f);
        TranscribeJobVM& viewModel = jobVM(job);
        TranscribeSegment* predecessor = job->orderedSegments().at(c.after);
        viewModel.insertSegment(predecessor);

        const QList<TranscribeSegment*> ordered = job->orderedSegments();
        EXPECT_EQ(texts(ordered), c.order);
        TranscribeSegment* inserted = ordered.at(c.after + 1);
        EXPECT_EQ(inserted->start(), predecessor->end());
        EXPECT_FLOAT_EQ(inserted->end(), c.end);
        EXPECT_FLOAT_EQ(inserted->duration(), c.end - predecessor->end());
        // After the first segment this is position 1, which "segment 1" held until now, so the
        // later segments have to move up; the loop below checks that no two share a position.
        EXPECT_EQ(inserted->position(), predecessor->position() + 1);
        for (qsizetype i = 1; i < ordered.size(); ++i)
            EXPECT_LT(ordered[i - 1]->position(), ordered[i]->position()) << "positions stay distinct";
        EXPECT_EQ(inserted->originalText(), "");
        EXPECT_FALSE(inserted->translatedText().has_value());
        EXPECT_TRUE(inserted->words().isEmpty());
        EXPECT_EQ(stored().first.size(), 4) << "the new segment is saved";
        context->remove(job);
        ASSERT_FALSE(context->save());
    }
}

TEST_F(SegmentEditsTest, InsertingAfterASegmentOfNoJobDoesNothing)
{
    TranscribeJob* job = jobWithSegments();
    TranscribeJobVM& viewModel = jobVM(job);
    // Lives on the stack and belongs to no job, so there is no list to insert into.
    TranscribeSegment loose("loose");
    viewModel.insertSegment(&loose);
    EXPECT_EQ(job->segments().size(), 3);
}

TEST_F(SegmentEditsTest, DeletingSourceAndCachedWavRemovesBothFilesAndKeepsTheRecord)
{
    TranscribeJob* job = jobWithSegments();
    // Read before the deletion, since the expected log line needs the path afterwards.
    const QString media = job->url()->toLocalFile();
    touch(cachedWavPath(*job));
    TranscribeJobVM& viewModel = jobVM(job);

    const QStringList lines = printedBy([&] { viewModel.deleteSourceAndCachedWav(job); });
    // The order counts as well: the source is reported first, then the cached wav.
    EXPECT_EQ(lines, (QStringList{"Source file deleted: " + media, "Cached wav file deleted: " + cachedWavPath(*job)}));
    EXPECT_FALSE(QFile::exists(media));
    EXPECT_FALSE(QFile::exists(cachedWavPath(*job)));
    // The transcript outlives its media: the three segments stay in the store and the job keeps
    // its bookmark.
    EXPECT_EQ(stored().first.size(), 3);
    EXPECT_TRUE(job->bookmarkData().has_value());
}

TEST_F(SegmentEditsTest, DeletingWithoutACachedWavSaysSo)
{
    TranscribeJob* job = jobWithSegments();
    TranscribeJobVM& viewModel = jobVM(job);
    const QStringList lines = printedBy([&] { viewModel.deleteSourceAndCachedWav(job); });
    // Guards the indexed read below. The first line is about the source file, which does exist
    // here.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], "Cached wav file does not exist: " + cachedWavPath(*job));
}

TEST_F(SegmentEditsTest, AJobWhoseMediaIsGoneKeepsItsCachedWav)
{
    TranscribeJob* job = jobWithSegments();
    // With the source missing, the call does nothing at all: it prints no line and leaves the
    // cached wav in place.
    QFile::remove(job->urlStr());
    touch(cachedWavPath(*job));
    TranscribeJobVM& viewModel = jobVM(job);
    const QStringList lines = printedBy([&] { viewModel.deleteSourceAndCachedWav(job); });
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_TRUE(QFile::exists(cachedWavPath(*job)));
}

TEST_F(SegmentEditsTest, CancellingMarksAnyJobCancelledAndStopsOnlyARunningEngine)
{
    struct Case {
        const char* name;
        JobStatus status;
        bool withModel;
        QStringList printed;
    };
    // The engine is stopped only if the job is running and has a model; the other three rows
    // change the status and print nothing.
    const Case cases[] = {
        {"running", JobStatus::running, true, {"Cancelling transcription"}},
        {"queued", JobStatus::queued, true, {}},
        {"completed", JobStatus::completed, true, {}},
        {"running without a chosen model", JobStatus::running, false, {}},
    };
    for (const Case& c : cases) {
        TranscribeJob* job = jobWithSegments();
        job->setJobStatus(c.status);
        TranscribeJobVM& viewModel = jobVM(job);
        if (c.withModel)
            viewModel.setSelectedModel(makeRow("apple_on_device", "On Device", ModelType::apple, true));

        EXPECT_EQ(printedBy([&] { viewModel.cancelTranscription(); }), c.printed) << c.name;
        EXPECT_EQ(job->jobStatus(), JobStatus::cancelled) << c.name;
        // The status was set without saving, so a context free of changes shows that cancelling
        // saved the job.
        EXPECT_FALSE(context->hasChanges()) << c.name;
        // The runner's own flag must agree with the printed line: cancelled in the first row,
        // untouched in the rest.
        EXPECT_EQ(jobList().getAppleTranscribeVM(job)->isCancelled(), !c.printed.isEmpty()) << c.name;
    }
}
