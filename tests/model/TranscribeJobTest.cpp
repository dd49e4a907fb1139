/*
 * Checks the job record by itself and inside a stored context: its defaults, its media bookmark,
 * its list of segments and its change signals. Segments join a job by being constructed with it,
 * and the job keeps a sorted copy of them that has to follow each addition, move and removal.
 * Tests that need persistence insert the job into a context, save and reopen; the others use a job
 * on the stack with no context.
 */
#include "StoreFixture.h"

#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"

#include <QFile>

namespace {

class TranscribeJobRecord : public StoreFixture {
protected:
    // The file is left empty, because a bookmark needs only that the file exists.
    QString makeFile(const QString& name)
    {
        const QString path = home.path() + "/" + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        return path;
    }
};

QList<qint64> positions(const QList<TranscribeSegment*>& segments)
{
    QList<qint64> list;
    for (const TranscribeSegment* segment : segments)
        list.append(segment->position());
    return list;
}

} // namespace

TEST_F(TranscribeJobRecord, ANewJobHoldsTheDefaultsAndStoresNotTheThirdText)
{
    TranscribeJob job(JobType::audio, "Talk.mp3", "Auto-detected from Inbox", "/media/Talk.mp3");
    EXPECT_EQ(job.id().size(), 36);
    // 36 characters is the length of a UUID written with hyphens and without braces. Comparing the
    // id with its own upper case shows that it holds no small letters.
    EXPECT_EQ(job.id(), job.id().toUpper());
    EXPECT_EQ(job.type(), JobType::audio);
    EXPECT_EQ(job.title(), "Talk.mp3");
    EXPECT_EQ(job.urlStr(), "/media/Talk.mp3");
    EXPECT_EQ(job.jobStatus(), JobStatus::pending);
    EXPECT_EQ(job.processMode(), ProcessMode::segments);
    EXPECT_EQ(job.displayMode(), ScriptDisplayMode::segments);
    EXPECT_EQ(job.translateEngine(), TranslateEngine::apple);
    EXPECT_EQ(job.fontSize(), 14);
    EXPECT_TRUE(job.showTimestamps());
    EXPECT_TRUE(job.showVideoSubtitle());
    EXPECT_TRUE(job.autoScroll());
    EXPECT_EQ(job.autoExportToSourcePath(), true);
    EXPECT_FALSE(job.showTranslate() || job.showSpeakers() || job.showMilliseconds() || job.showFavOnly());
    EXPECT_EQ(job.isBatchVirtualJob(), false);
    EXPECT_EQ(job.autoDetectNewFiles(), false);
    EXPECT_EQ(job.autoExport(), false);
    EXPECT_EQ(job.duration(), 0.0);
    EXPECT_TRUE(job.notes().isEmpty());
    EXPECT_TRUE(job.segments().isEmpty());
    EXPECT_TRUE(job.speakers().isEmpty());
    // The description is among the absent texts although the constructor was given a third text,
    // which shows that this argument is dropped.
    const std::optional<QString> absent[] = {job.model(), job.language(), job.errorMsg(), job.desc(),
                                             job.audioFileName(), job.transcription(), job.translateLanguge(),
                                             job.appName(), job.appBundleId(), job.sourceUrl(), job.batchId(),
                                             job.batchSourceFolderUrlStr(), job.autoExportFormat(),
                                             job.autoExportFolderUrlStr()};
    for (const std::optional<QString>& text : absent)
        EXPECT_FALSE(text.has_value());
    EXPECT_FALSE(job.bookmarkData().has_value());
    EXPECT_FALSE(job.batchType().has_value());
    // The two dates may be equal, so the check allows for that.
    EXPECT_LE(job.dateCreated(), job.dateUpdated());

    TranscribeJob other(JobType::audio, "Talk.mp3", "", "/media/Talk.mp3");
    EXPECT_NE(job.id(), other.id());
}

TEST_F(TranscribeJobRecord, UrlResolvesAnExistingFileOnlyAndNoUrlKeepsTheBookmark)
{
    const QString media = makeFile("a.wav");
    TranscribeJob job(JobType::audio, "a.wav", "", media);
    // The path given to the constructor makes no bookmark, so the url stays empty although the
    // file exists. It takes setUrl to create one.
    EXPECT_EQ(job.url(), std::nullopt);

    job.setUrl(QUrl::fromLocalFile(media));
    // The bookmark is simply the path as UTF-8 bytes, which is why it can outlive the file it
    // points to.
    EXPECT_EQ(job.bookmarkData(), media.toUtf8());
    EXPECT_EQ(job.url(), QUrl::fromLocalFile(media));

    testing::internal::CaptureStdout();
    // Setting no url is not a way to clear the bookmark: the old one stays and nothing is printed.
    job.setUrl(std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(job.url(), QUrl::fromLocalFile(media));

    ASSERT_TRUE(QFile::remove(media));
    testing::internal::CaptureStdout();
    EXPECT_EQ(job.url(), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(TranscribeJobRecord, AUrlThatCannotBeBookmarkedPrintsWhyAndKeepsTheOldBookmark)
{
    const QString media = makeFile("b.wav");
    TranscribeJob job(JobType::audio, "b.wav", "", media);
    job.setUrl(QUrl::fromLocalFile(media));
    // One address is a local path with no file behind it, the other is not a local file at all.
    // Both must fail in the same way.
    const QUrl unbookmarkable[] = {QUrl::fromLocalFile(home.path() + "/missing.wav"),
                                   QUrl("https://media.example/c.wav")};
    for (const QUrl& url : unbookmarkable) {
        testing::internal::CaptureStdout();
        job.setUrl(url);
        const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
        EXPECT_TRUE(printed.startsWith("Failed to create bookmark: ")) << printed.toStdString();
        EXPECT_TRUE(printed.endsWith("\n"));
        EXPECT_EQ(printed.count('\n'), 1);
        EXPECT_EQ(job.bookmarkData(), media.toUtf8());
    }
}

TEST_F(TranscribeJobRecord, OrderedSegmentsSortsStablyAndFollowsAddedAndMovedSegments)
{
    TranscribeJob job(JobType::audio, "t", "", "");
    // The last constructor argument is the position. Two segments share position 2, so the sort
    // has a tie to settle.
    auto* first = new TranscribeSegment("two", &job, 0, 0, 0, 2);
    new TranscribeSegment("zero", &job, 0, 0, 0, 0);
    auto* tie = new TranscribeSegment("two again", &job, 0, 0, 0, 2);
    new TranscribeSegment("one", &job, 0, 0, 0, 1);
    const QList<TranscribeSegment*> ordered = job.orderedSegments();
    EXPECT_EQ(positions(ordered), (QList<qint64>{0, 1, 2, 2}));
    // With equal positions and equal starts, the segment that was added first stays first.
    EXPECT_EQ(ordered[2], first);
    EXPECT_EQ(ordered[3], tie);
    EXPECT_TRUE(job.isOrdered());

    auto* added = new TranscribeSegment("minus one", &job, 0, 0, 0, -1);
    EXPECT_FALSE(job.isOrdered()) << "a new segment clears the cache";
    EXPECT_EQ(job.orderedSegments().first(), added);
    // Moving the segment from -1 to 9 takes it from the front of the list to the end, which a
    // stale cache would miss.
    added->setPosition(9);
    EXPECT_EQ(job.orderedSegments().last(), added) << "so does a move";
    // The order is now positions 0, 1, 2, 2, 9. Both segments at position 2 started at 0; with its
    // start at 1, the first one falls behind its tie, from index 2 to index 3.
    first->setStart(1);
    EXPECT_EQ(job.orderedSegments()[3], first) << "a later start goes after an equal position";
    // The job was never inserted, so no context owns these segments and the test deletes them
    // itself.
    qDeleteAll(job.segments());
}

// Deleting a segment takes it out of the sort cache too, so a deleted record is never handed out.
TEST_F(TranscribeJobRecord, ARemovedSegmentLeavesTheJobAndItsSortCache)
{
    auto context = openStore();
    auto* job = new TranscribeJob(JobType::audio, "t", "", "");
    context->insert(job);
    auto* kept = new TranscribeSegment("kept", job, 0, 1, 1, 0);
    auto* removed = new TranscribeSegment("removed", job, 1, 2, 1, 1);
    // Reading the sorted list fills the cache, so the removal below has an entry to take out.
    ASSERT_EQ(job->orderedSegments().size(), 2);
    context->remove(removed);
    EXPECT_EQ(job->segments(), QList<TranscribeSegment*>{kept});
    EXPECT_EQ(job->orderedSegments(), QList<TranscribeSegment*>{kept});
    EXPECT_TRUE(job->isOrdered());
}

TEST_F(TranscribeJobRecord, SettingSegmentsDetachesTheOnesLeftOutWithoutDeletingThem)
{
    auto context = openStore();
    auto* job = new TranscribeJob(JobType::audio, "t", "", "");
    context->insert(job);
    auto* dropped = new TranscribeSegment("dropped", job, 0, 1, 1, 0);
    auto* kept = new TranscribeSegment("kept", job, 1, 2, 1, 1);
    // The segment left out loses its job but stays in the context. That is why the reopened store
    // below holds two segments while the job has one.
    job->setSegments({kept});
    EXPECT_EQ(job->segments(), QList<TranscribeSegment*>{kept});
    EXPECT_EQ(dropped->job(), nullptr);
    ASSERT_FALSE(context->save());
    reopen(context);
    EXPECT_EQ(context->fetchAll<TranscribeSegment>().value().size(), 2);
    EXPECT_EQ(context->fetchJobs().value()[0]->segments().size(), 1);
}

TEST_F(TranscribeJobRecord, EveryFieldChangeNotifiesAndMarksTheContextChanged)
{
    auto context = openStore();
    auto* job = new TranscribeJob(JobType::audio, "t", "", "");
    context->insert(job);
    // Inserting the job counts as a change, so the save is needed to start from a clean context.
    ASSERT_FALSE(context->save());
    EXPECT_FALSE(context->hasChanges());
    int notifications = 0;
    QObject::connect(job, &TranscribeJob::changed, [&] { ++notifications; });
    job->setTitle("t");
    EXPECT_EQ(notifications, 0) << "writing the same value is no change";
    EXPECT_FALSE(context->hasChanges());
    job->setTranslateLanguge("fr");
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(context->hasChanges());
    new TranscribeSegment("s", job, 0, 1, 1, 0);
    // A new segment notifies its job at least once; the exact number is left open.
    EXPECT_GE(notifications, 2);
}
