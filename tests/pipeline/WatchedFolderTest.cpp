/*
 * Tests the monitor that scans the folders of watching batches and makes a queued job for each new
 * media file. Every test puts files into a temporary folder, starts the timer and moves a fake
 * scheduler on by one interval per scan. A file must have the same size in two scans running
 * before it gets a job, so most tests tick twice before they look. The monitor remembers per batch
 * which paths it has handled, and the new jobs take over the batch's settings. Durations are read
 * in the background and need a real wait.
 */
#include "FakeJobList.h"
#include "FakeScheduler.h"
#include "MediaTools.h"
#include "StdoutCapture.h"
#include "StoreFixture.h"
#include "TextPrinters.h"

#include "model/TranscribeJob.h"
#include "pipeline/TranscribeJobAutoDetectVM.h"

#include <QDir>
#include <QFile>

namespace {

using namespace std::chrono_literals;

class WatchedFolder : public StoreFixture {
protected:
    void SetUp() override
    {
        context = openStore();
        ASSERT_TRUE(context);
        jobList = std::make_unique<FakeJobList>(*context);
        // Keeps using the job list and the scheduler it is given, so both must exist before it.
        monitor = std::make_unique<TranscribeJobAutoDetectVM>(*jobList, scheduler);
        folder = home.path() + "/Watched";
        ASSERT_TRUE(QDir().mkpath(folder));
        // Lies beside the watched folder, not in it, so the template file is never scanned.
        staging = home.path() + "/staging";
        ASSERT_TRUE(QDir().mkpath(staging));
        ASSERT_TRUE(MediaTools::makeTones(staging + "/tone.mp3", {440}, 1.0));
    }

    // A folder batch that watches folder, with settings its new jobs must carry.
    TranscribeJob* watchedBatch(const QString& watched, std::optional<QString> batchId = "20260115093000")
    {
        // A batch that meets every condition for being watched;
        // OnlyWatchingFolderBatchesAreScanned breaks one condition at a time.
        auto* batch = new TranscribeJob(JobType::bulk_export, "Bulk Export - 20260115093000", "", "");
        batch->setIsBatchVirtualJob(true);
        batch->setAutoDetectNewFiles(true);
        batch->setBatchType(BatchType::folder);
        batch->setBatchSourceFolderUrlStr(watched);
        batch->setUrl(QUrl::fromLocalFile(watched));
        batch->setBatchId(batchId);
        batch->setModel(QString("Tiny"));
        batch->setLanguage(QString("de"));
        batch->setProcessMode(ProcessMode::segments);
        batch->setAutoExport(true);
        batch->setAutoExportFormat(QString("PDF,SRT"));
        batch->setAutoExportToSourcePath(false);
        // No export folder although exporting to the source path is off: the new jobs must carry
        // the missing value over as it is.
        batch->setAutoExportFolderUrlStr(std::nullopt);
        batch->setVocabulary(QString("Anna Lindqvist\nScrivora"));
        // A fixed date far from the scan time, so a test can tell when the monitor has moved it.
        batch->setDateCreated(QDateTime(QDate(2026, 1, 15), QTime(9, 30)));
        batch->setDateUpdated(batch->dateCreated());
        return jobList->add(batch);
    }

    // A media file of a second's tone at path.
    void addMedia(const QString& path) { ASSERT_TRUE(QFile::copy(staging + "/tone.mp3", path)); }

    // Exactly one interval, so one call gives one scan.
    void tick() { scheduler.advance(TranscribeJobAutoDetectVM::interval); }

    // The file jobs in list order (newest first).
    QList<TranscribeJob*> fileJobs() const
    {
        QList<TranscribeJob*> jobs = jobList->jobs();
        // Works on a local copy, so the real list keeps its batches. A job whose flag is unset
        // counts as a file job.
        jobs.removeIf([](const TranscribeJob* job) { return job->isBatchVirtualJob().value_or(false); });
        return jobs;
    }

    QStringList fileJobTitles() const
    {
        QStringList titles;
        for (const TranscribeJob* job : fileJobs())
            titles.append(job->title());
        return titles;
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // monitor goes before the job list, the store context and the scheduler it works with.
    FakeScheduler scheduler;
    std::unique_ptr<ModelContext> context;
    std::unique_ptr<FakeJobList> jobList;
    std::unique_ptr<TranscribeJobAutoDetectVM> monitor;
    QString folder;
    QString staging;
};

TEST_F(WatchedFolder, MediaFilesBecomeQueuedJobsOfTheBatchInFileNameOrder)
{
    addMedia(folder + "/b.mp3");
    // The upper-case ending checks that file types are recognised regardless of case, and the name
    // sorts before b.mp3 in file name order.
    ASSERT_TRUE(MediaTools::makeTones(folder + "/A.MOV", {440}, 1.0, true));
    QFile notes(folder + "/notes.txt");
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not media");
    notes.close();
    TranscribeJob* batch = watchedBatch(folder);
    // Counted beforehand so that only the monitor's timer is measured: two starts must add one
    // callback.
    const int pending = scheduler.pendingCount();
    StdoutCapture output;

    monitor->startAutoDetectTimer();
    monitor->startAutoDetectTimer();
    EXPECT_TRUE(monitor->isRunning());
    EXPECT_EQ(scheduler.pendingCount(), pending + 1);
    // The first scan only notes the sizes; the second finds them unchanged.
    tick();
    EXPECT_TRUE(fileJobs().isEmpty());
    tick();
    // The scheduler's clock at the second scan, the one that makes the jobs; the batch's dates are
    // compared with it.
    const QDateTime scanTime = scheduler.now();

    // The list shows the newest first, so A.MOV at the end means it was created first.
    ASSERT_EQ(fileJobTitles(), (QStringList{"b.mp3", "A.MOV"}));
    TranscribeJob* audio = fileJobs()[0];
    TranscribeJob* video = fileJobs()[1];
    EXPECT_EQ(video->type(), JobType::video);
    EXPECT_EQ(audio->type(), JobType::audio);
    // The two jobs come from one scan but still get different dates, which keeps the file name
    // order when sorted by date.
    EXPECT_LT(video->dateCreated(), audio->dateCreated());
    for (TranscribeJob* job : {audio, video}) {
        EXPECT_EQ(job->jobStatus(), JobStatus::queued);
        EXPECT_EQ(job->urlStr(), folder + "/" + job->title());
        EXPECT_EQ(job->url(), QUrl::fromLocalFile(job->urlStr()));
        EXPECT_EQ(job->batchId(), batch->batchId());
        EXPECT_EQ(job->batchType(), BatchType::folder);
        EXPECT_EQ(job->isBatchVirtualJob(), false);
        EXPECT_EQ(job->model(), "Tiny");
        EXPECT_EQ(job->language(), "de");
        EXPECT_EQ(job->autoExport(), true);
        EXPECT_EQ(job->autoExportFormat(), "PDF,SRT");
        EXPECT_EQ(job->autoExportToSourcePath(), false);
        EXPECT_EQ(job->autoExportFolderUrlStr(), std::nullopt);
        EXPECT_EQ(job->vocabulary(), "Anna Lindqvist\nScrivora");
        // Neither this value nor the description is set by watchedBatch, so these two lines pin
        // what a job has without the batch's say.
        EXPECT_EQ(job->translateEngine(), TranslateEngine::apple);
        EXPECT_EQ(job->desc(), std::nullopt);
    }
    // Making jobs moves the batch from 9:30 to the time of the scan.
    EXPECT_EQ(batch->dateCreated(), scanTime);
    EXPECT_EQ(batch->dateUpdated(), scanTime);
    // Holds full paths, kept per batch id. notes.txt is not among them, since it is no media file.
    EXPECT_EQ(monitor->detectedFiles().value(batch->id()), (QSet<QString>{folder + "/b.mp3", folder + "/A.MOV"}));

    // Two more scans move the clock by two intervals, but without new files there is no further
    // job and the batch's dates stay.
    tick();
    tick();
    EXPECT_EQ(fileJobs().size(), 2);
    EXPECT_EQ(batch->dateCreated(), scanTime);
    // The jobs exist before their durations are known, so this waits in real time.
    ASSERT_TRUE(MediaTools::waitUntil([&] { return audio->duration() > 0.5 && video->duration() > 0.5; }));
    EXPECT_NEAR(audio->duration().value_or(0), 1.0, 0.1);
    EXPECT_FALSE(context->hasChanges());

    const QString printed = output.text();
    EXPECT_TRUE(printed.contains("[AutoDetect] startAutoDetectTimer called. Current isRunning: false\n"
                                 "[AutoDetect] Timer started successfully with interval: 3.0s\n"
                                 "[AutoDetect] startAutoDetectTimer called. Current isRunning: true\n"
                                 "[AutoDetect] Timer already running, skipping start\n"))
        << printed.toStdString();
    EXPECT_EQ(printed.count("[AutoDetect] Creating 2 new job(s) for virtual job: Bulk Export - 20260115093000\n"), 1);
    EXPECT_TRUE(printed.contains("Auto-detected new file and created job: A.MOV for virtual job: "
                                 "Bulk Export - 20260115093000\n"));
}

TEST_F(WatchedFolder, AFileCopiedInSlowlyBecomesOneJobOnlyOnceItIsComplete)
{
    watchedBatch(folder);
    monitor->startAutoDetectTimer();
    QFile source(staging + "/tone.mp3");
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    QFile copy(folder + "/slow.mp3");
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));

    // Each scan sees it grown since the one before.
    const qsizetype third = bytes.size() / 3;
    // The last part takes the rest of the division: 10 bytes would be cut into 3, 3 and 4.
    for (const QByteArray& part : {bytes.left(third), bytes.mid(third, third), bytes.mid(2 * third)}) {
        copy.write(part);
        // QFile buffers writes; without the flush a scan could miss the growth and take the file
        // for finished.
        copy.flush();
        tick();
    }
    copy.close();
    // Three scans saw one third, two thirds and the whole, so no two sizes in a row were equal.
    EXPECT_TRUE(fileJobs().isEmpty());

    // The fourth scan meets the full size a second time, and now the job is made.
    tick();
    ASSERT_EQ(fileJobTitles(), QStringList{"slow.mp3"});
    tick();
    tick();
    EXPECT_EQ(fileJobs().size(), 1);
    TranscribeJob* job = fileJobs().first();
    ASSERT_TRUE(MediaTools::waitUntil([&] { return job->duration() > 0.5; }));
    // The full second shows that the job read the complete file and not one of the partial ones.
    EXPECT_NEAR(job->duration().value_or(0), 1.0, 0.1);
}

TEST_F(WatchedFolder, SubFoldersAreScannedButHiddenItemsAndSymbolicLinksAreNot)
{
    ASSERT_TRUE(QDir().mkpath(folder + "/sub/deep"));
    addMedia(folder + "/sub/deep/inner.mp3");
    addMedia(folder + "/.hidden.mp3");
    ASSERT_TRUE(QDir().mkpath(folder + "/.secret"));
    // A visible name inside a hidden folder: the file itself gives no reason to skip it, so the
    // folder must not be entered.
    addMedia(folder + "/.secret/secret.mp3");
    const QString outside = home.path() + "/outside";
    ASSERT_TRUE(QDir().mkpath(outside));
    // Real media behind both links, so a followed link would show up as an extra job.
    addMedia(outside + "/elsewhere.mp3");
    ASSERT_TRUE(QFile::link(outside + "/elsewhere.mp3", folder + "/linked.mp3"));
    ASSERT_TRUE(QFile::link(outside, folder + "/linked-folder"));
    watchedBatch(folder);

    monitor->startAutoDetectTimer();
    tick();
    tick();
    EXPECT_EQ(fileJobTitles(), QStringList{"inner.mp3"});
}

TEST_F(WatchedFolder, FilesThatHaveJobsGetNoSecondJob)
{
    addMedia(folder + "/one.mp3");
    addMedia(folder + "/two.mp3");
    addMedia(folder + "/three.mp3");
    TranscribeJob* batch = watchedBatch(folder);
    for (const char* name : {"one.mp3", "two.mp3"}) {
        auto* job = new TranscribeJob(JobType::audio, name, "", folder + "/" + name);
        job->setUrl(QUrl::fromLocalFile(folder + "/" + name));
        // The shared batch id is what ties these jobs to the batch, so that their files count as
        // known when the monitor starts.
        job->setBatchId(batch->batchId());
        jobList->add(job);
    }

    monitor->startAutoDetectTimer();
    tick();
    tick();
    ASSERT_EQ(fileJobTitles(), (QStringList{"three.mp3", "one.mp3", "two.mp3"}));

    // A job deleted while the program runs is not made again in this run.
    jobList->removeFromList(fileJobs().first());
    // Two scans are needed here, as a forgotten file would get its job only at the second one.
    tick();
    tick();
    EXPECT_EQ(fileJobTitles(), (QStringList{"one.mp3", "two.mp3"}));
}

TEST_F(WatchedFolder, ABatchWithoutIdAtStartGetsJobsForEveryFile)
{
    addMedia(folder + "/one.mp3");
    // Without a batch id the monitor cannot tell which jobs belong to this batch. The job for
    // one.mp3 below has no id either, but that does not count as a match, so the file gets a
    // second job.
    TranscribeJob* batch = watchedBatch(folder, std::nullopt);
    auto* existing = new TranscribeJob(JobType::audio, "one.mp3", "", folder + "/one.mp3");
    existing->setUrl(QUrl::fromLocalFile(folder + "/one.mp3"));
    jobList->add(existing);

    monitor->startAutoDetectTimer();
    tick();
    tick();
    ASSERT_EQ(fileJobTitles(), (QStringList{"one.mp3", "one.mp3"}));
    EXPECT_EQ(fileJobs().first()->batchId(), std::nullopt);
    // No time has passed since the last scan, so the equal date shows that this scan made the job.
    EXPECT_EQ(batch->dateUpdated(), scheduler.now());
}

TEST_F(WatchedFolder, OnlyWatchingFolderBatchesAreScanned)
{
    struct Case {
        const char* name;
        std::function<void(TranscribeJob*)> change;
    };
    const Case cases[] = {
        {"a files batch", [](TranscribeJob* batch) { batch->setBatchType(BatchType::files); }},
        {"no batch type", [](TranscribeJob* batch) { batch->setBatchType(std::nullopt); }},
        {"watching off", [](TranscribeJob* batch) { batch->setAutoDetectNewFiles(false); }},
        {"watching unset", [](TranscribeJob* batch) { batch->setAutoDetectNewFiles(std::nullopt); }},
        {"not a virtual job", [](TranscribeJob* batch) { batch->setIsBatchVirtualJob(std::nullopt); }},
        {"no folder path", [](TranscribeJob* batch) { batch->setBatchSourceFolderUrlStr(QString()); }},
    };
    addMedia(folder + "/one.mp3");
    // All the batches watch the same folder and are in the list together, so two scans cover every
    // case.
    for (const Case& c : cases)
        c.change(watchedBatch(folder));

    monitor->startAutoDetectTimer();
    tick();
    tick();
    // The list still holds just the batches, one per case; a single file job would make it longer.
    EXPECT_EQ(jobList->jobs().size(), qsizetype(std::size(cases)));
    // Empty altogether: a batch that is not watched does not even get an entry.
    EXPECT_TRUE(monitor->detectedFiles().isEmpty());
}

TEST_F(WatchedFolder, AVanishedFolderGivesNothingUntilItsFilesComeBack)
{
    addMedia(folder + "/one.mp3");
    TranscribeJob* batch = watchedBatch(folder);
    monitor->startAutoDetectTimer();
    // Removed after the start but before the first scan, so the monitor has not yet noted any size
    // for the file.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    tick();
    tick();
    EXPECT_TRUE(fileJobs().isEmpty());
    // value() gives an empty set for a missing key too, so this holds whether or not the batch has
    // an entry.
    EXPECT_EQ(monitor->detectedFiles().value(batch->id()), QSet<QString>{});

    ASSERT_TRUE(QDir().mkpath(folder));
    addMedia(folder + "/one.mp3");
    // The file that came back is treated like a new one: one scan notes its size, the next makes
    // the job.
    tick();
    tick();
    EXPECT_EQ(fileJobTitles(), QStringList{"one.mp3"});
}

} // namespace
