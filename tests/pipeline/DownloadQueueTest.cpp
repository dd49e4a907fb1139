/*
 * Runs the download queue against a fake command line tool that is a real shell process, with a
 * fake clock for the queue's timer and a private bus for the idle inhibitor. Jobs in the
 * downloading state are picked up on a tick, one at a time, and end as queued or failed. Two kinds
 * of time are at work: ticks happen only when a test advances the scheduler, while the tool and
 * the bus run in real time and must be waited for. Files created in the save folder let the tests
 * and the tool signal each other.
 */
#include "FakeAudioInputs.h"
#include "FakeInhibitServices.h"
#include "FakeJobList.h"
#include "FakeScheduler.h"
#include "FakeYtDlp.h"
#include "MediaTools.h"
#include "PrivateBus.h"
#include "StoreFixture.h"
#include "TextPrinters.h"

#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "pipeline/TranscribeJobDownloadingVM.h"
#include "pipeline/YouTubeDownloadYTDLPVM.h"
#include "platform/IdleSleepInhibitor.h"

#include <QDir>
#include <QFile>

#include <csignal>

namespace {

using namespace std::chrono_literals;

// The fake tool by the link's last word: "fail" fails, "hang" waits to be stopped, "held" finishes once the
// test creates the file "release", "garbage" delivers a file that is no media; anything else delivers a
// one-second clip named after the word.
const char* toolBody = R"(
name=${link##*/}
case "$name" in
  fail) echo 'ERROR: Private video' >&2; exit 1;;
  hang) echo $$ > "$dir/../pid-hang"; exec sleep 60;;
  held) while [ ! -e "$dir/../release" ]; do sleep 0.05; done; cp '%1' "$dir/held.mp4";;
  garbage) echo 'not media' > "$dir/garbage.mp4";;
  *) printf '[download]  42.0%% of 1MiB\n'; cp '%1' "$dir/$name.mp4";;
esac
echo "[Merger] Merging formats into \"$dir/$name.mp4\""
)";

// Signal 0 delivers nothing and only asks whether the process can be signalled. The check for a
// positive number matters because kill() takes 0 and negative values as process groups. An ended
// child still counts as alive until its parent has collected it.
bool processAlive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

class DownloadQueue : public StoreFixture {
protected:
    void SetUp() override
    {
        context = openStore();
        ASSERT_TRUE(context);
        settings = std::make_unique<SystemSettingVM>(*context, scheduler, microphones);
        saveFolder = home.path() + "/Saved";
        ASSERT_TRUE(QDir().mkpath(saveFolder));
        // The save folder and the choice of installed tools are set before the queue is built and
        // before a download can read them.
        settings->setAudioSavePath(QUrl::fromLocalFile(saveFolder));
        settings->setUseSystemInstalledTools(true);

        clip = home.path() + "/clip.mp4";
        ASSERT_TRUE(MediaTools::makeTones(clip, {440}, 1.0, true));
        // arg() puts the clip's path in both places marked %1. The doubled percent sign is no such
        // marker, so it reaches the shell's printf, which prints "42.0%".
        tool = std::make_unique<FakeYtDlp>(home.path() + "/tool", QString(toolBody).arg(clip));

        ASSERT_TRUE(session.isRunning());
        screenSaver = new FakeScreenSaver;
        ASSERT_TRUE(session.serve("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", screenSaver));
        // Only the first connection leads to a bus, the private one where the fake screen saver is
        // served; the second is disconnected. The inhibitor's calls can therefore be read from
        // that one fake.
        inhibitor = std::make_unique<IdleSleepInhibitor>(session.connection(), PrivateBus::disconnected());
        jobList = std::make_unique<FakeJobList>(*context);
        queue = std::make_unique<TranscribeJobDownloadingVM>(*jobList, *settings, scheduler, *inhibitor);
    }

    // The link doubles as the title, so a test can tell whether a download has replaced it. Jobs
    // share the scheduler's date, which leaves the time of day alone to decide their order.
    TranscribeJob* downloadingJob(const QString& link, QTime created = QTime(9, 0),
                                  JobType type = JobType::youtube)
    {
        auto* job = new TranscribeJob(type, link, "", "");
        job->setSourceUrl(link);
        job->setJobStatus(JobStatus::downloading);
        job->setDateCreated(QDateTime(scheduler.now().date(), created));
        return jobList->add(job);
    }

    // Moves the fake clock by exactly one queue interval; it does not wait for a running tool.
    void tick() { scheduler.advance(TranscribeJobDownloadingVM::interval); }

    bool waitUntilIdle()
    {
        return MediaTools::waitUntil([this] { return queue->activeDownloads().isEmpty(); });
    }

    // The links the tool was run with, in order.
    QStringList downloadedLinks() const
    {
        QStringList links;
        // The link is the last argument of a run, after the options.
        for (int run = 0; run < tool->runCount(); ++run)
            links.append(tool->arguments(run).last());
        return links;
    }

    qint64 hangingPid() const
    {
        QFile file(saveFolder + "/pid-hang");
        // The shell creates the file before it writes the number, so existence alone is not
        // enough. The script then replaces itself with sleep through exec, which keeps the same
        // process id. On a timeout the result is -1, which the callers' check for a positive
        // number turns into a test failure.
        if (!MediaTools::waitUntil([&] { return file.exists() && file.size() > 0; }) || !file.open(QIODevice::ReadOnly))
            return -1;
        return file.readAll().trimmed().toLongLong();
    }

    int inhibitions(const char* call) const
    {
        int count = 0;
        // An Inhibit call carries a reason and counts only with the download text; an UnInhibit
        // call has none, so each one counts. Matching from the start of the line keeps "Inhibit"
        // from also counting "UnInhibit".
        for (const QString& line : screenSaver->calls())
            if (line.startsWith(call) && (QLatin1String(call) == "UnInhibit" || line.contains("Downloading audio/video files")))
                ++count;
        return count;
    }

    // Members are destroyed in reverse order, so the queue goes first, ahead of the list,
    // inhibitor and settings it was built with, and the scheduler goes last. Keep that order when
    // adding members.
    FakeScheduler scheduler;
    FakeAudioInputs microphones{{}};
    std::unique_ptr<ModelContext> context;
    std::unique_ptr<SystemSettingVM> settings;
    QString saveFolder;
    QString clip;
    std::unique_ptr<FakeYtDlp> tool;
    PrivateBus session;
    FakeScreenSaver* screenSaver = nullptr;
    std::unique_ptr<IdleSleepInhibitor> inhibitor;
    std::unique_ptr<FakeJobList> jobList;
    std::unique_ptr<TranscribeJobDownloadingVM> queue;
};

TEST_F(DownloadQueue, DownloadsOneJobAtATimeOldestFirstAndEqualTimesInListOrder)
{
    // Added out of order on purpose: by creation time the run must be nine, alsonine, ten, eleven.
    // The two jobs of 9:00 can be told apart only by their place in the list.
    TranscribeJob* ten = downloadingJob("https://videos.test/ten", QTime(10, 0));
    TranscribeJob* nine = downloadingJob("https://videos.test/nine", QTime(9, 0));
    TranscribeJob* alsoNine = downloadingJob("https://videos.test/alsonine", QTime(9, 0));
    TranscribeJob* eleven = downloadingJob("https://videos.test/eleven", QTime(11, 0));
    const int pending = scheduler.pendingCount();
    queue->startDownloadTimer();
    queue->startDownloadTimer();
    EXPECT_TRUE(queue->isRunning());
    // Starting twice must leave one timer, so the count grows by one and not by two.
    EXPECT_EQ(scheduler.pendingCount(), pending + 1);

    // One millisecond short of two seconds nothing has started, so starting the timer doesn't
    // download at once and the first tick falls on exactly 2000 ms.
    scheduler.advance(1999ms);
    EXPECT_TRUE(queue->activeDownloads().isEmpty());
    scheduler.advance(1ms);
    EXPECT_EQ(queue->activeDownloads().keys(), QStringList{nine->id()});
    // While that download is active, a tick starts nothing else.
    tick();
    EXPECT_EQ(queue->activeDownloads().keys(), QStringList{nine->id()});

    for (TranscribeJob* next : {alsoNine, ten, eleven}) {
        ASSERT_TRUE(waitUntilIdle());
        tick();
        EXPECT_EQ(queue->activeDownloads().keys(), QStringList{next->id()});
    }
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(downloadedLinks(), (QStringList{"https://videos.test/nine", "https://videos.test/alsonine",
                                              "https://videos.test/ten", "https://videos.test/eleven"}));
    for (const TranscribeJob* job : {ten, nine, alsoNine, eleven})
        EXPECT_EQ(job->jobStatus(), JobStatus::queued);
}

TEST_F(DownloadQueue, ACompletedDownloadQueuesTheJobWithItsFileAndDuration)
{
    struct Case {
        const char* link;
        JobType type;
        bool audioOnly;
        double duration;
    };
    // The last row delivers a file that isn't media. The download still counts as done and the job
    // is queued; only its duration becomes 0.
    const Case cases[] = {
        {"https://videos.test/talk", JobType::youtube, false, 1.0},
        {"https://videos.test/song", JobType::youtubeAudio, true, 1.0},
        {"https://videos.test/garbage", JobType::youtube, false, 0.0},
    };
    queue->startDownloadTimer();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.link);
        TranscribeJob* job = downloadingJob(c.link, QTime(9, 0), c.type);
        // Only the duration reading writes it.
        job->setDuration(-1.0);
        tick();
        // The fallback of -1 shows that a real entry of 0.0 exists, and not merely a missing one.
        EXPECT_EQ(queue->downloadProgress().value(job->id(), -1), 0.0);
        ASSERT_TRUE(waitUntilIdle());

        const QString name = QString(c.link).section('/', -1) + ".mp4";
        EXPECT_EQ(job->jobStatus(), JobStatus::queued);
        EXPECT_EQ(job->title(), name);
        EXPECT_EQ(QFileInfo(job->urlStr()).fileName(), name);
        // The job holds a path with links resolved, so the save folder is resolved in the same way
        // before the comparison.
        EXPECT_TRUE(job->urlStr().startsWith(QDir(saveFolder).canonicalPath() + "/")) << job->urlStr().toStdString();
        EXPECT_EQ(job->url(), QUrl::fromLocalFile(job->urlStr()));
        EXPECT_EQ(job->sourceUrl(), c.link);
        EXPECT_EQ(job->type(), c.type);
        EXPECT_EQ(job->dateUpdated(), scheduler.now());
        // Each case runs the tool exactly once, so the case's index is also the index of its run.
        EXPECT_EQ(tool->arguments(int(i)).contains("--extract-audio"), c.audioOnly);
        EXPECT_FALSE(queue->downloadProgress().contains(job->id()));
        EXPECT_FALSE(queue->downloadErrors().contains(job->id()));

        // The duration may come after the queue has gone idle, hence a second wait. The starting
        // value of -1.0 differs from each expected result, including the 0.0 of the garbage file.
        // An unset duration would end the wait too, but then fails the next check as -1.
        ASSERT_TRUE(MediaTools::waitUntil([&] { return job->duration() != -1.0; }));
        EXPECT_NEAR(job->duration().value_or(-1), c.duration, 0.1);
        EXPECT_FALSE(context->hasChanges());
    }
}

TEST_F(DownloadQueue, AFailedDownloadFailsTheJobAndKeepsItsErrorText)
{
    TranscribeJob* failing = downloadingJob("https://videos.test/fail", QTime(9, 0));
    queue->startDownloadTimer();
    tick();
    ASSERT_TRUE(waitUntilIdle());

    const QString message = "This video is unavailable or private. Please check the URL and try again.";
    EXPECT_EQ(failing->jobStatus(), JobStatus::failed);
    EXPECT_EQ(failing->errorMsg(), message);
    EXPECT_EQ(failing->dateUpdated(), scheduler.now());
    // The same text has to reach both the stored job and the queue's own error map; the tool's raw
    // "Private video" line appears in neither.
    EXPECT_EQ(queue->downloadErrors().value(failing->id()), message);
    EXPECT_FALSE(queue->downloadProgress().contains(failing->id()));
    EXPECT_FALSE(context->hasChanges());
}

TEST_F(DownloadQueue, AJobWithoutLinkFailsAtOnceAndTheNextStartsOnTheFollowingTick)
{
    TranscribeJob* empty = downloadingJob("", QTime(9, 0));
    TranscribeJob* next = downloadingJob("https://videos.test/next", QTime(10, 0));
    queue->startDownloadTimer();
    tick();
    // A job without a link never becomes active: it fails inside the tick, and that tick is used
    // up, so the next job has to wait for another one.
    EXPECT_EQ(empty->jobStatus(), JobStatus::failed);
    EXPECT_EQ(empty->errorMsg(), "Missing source URL");
    EXPECT_TRUE(queue->activeDownloads().isEmpty());

    tick();
    EXPECT_EQ(queue->activeDownloads().keys(), QStringList{next->id()});
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(next->jobStatus(), JobStatus::queued);
}

TEST_F(DownloadQueue, ADownloadEndingWithoutFileOrTextFailsTheJobWithDownloadFailed)
{
    TranscribeJob* job = downloadingJob("https://videos.test/hang");
    queue->startDownloadTimer();
    tick();
    const qint64 pid = hangingPid();
    ASSERT_GT(pid, 0);

    // Stopping the download directly, with the job still in the downloading state, gives an end
    // with neither a file nor an error text, which is when the general message is used.
    queue->activeDownload(job->id())->stop();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(job->jobStatus(), JobStatus::failed);
    EXPECT_EQ(job->errorMsg(), "Download failed");
    EXPECT_TRUE(MediaTools::waitUntil([&] { return !processAlive(pid); }));
}

TEST_F(DownloadQueue, AJobThatLeavesDownloadingHasItsToolStoppedAndTheNextJobStartsInTheSameTick)
{
    struct Case {
        const char* name;
        std::function<void(TranscribeJob*)> leave;
    };
    const Case cases[] = {
        {"cancelled", [](TranscribeJob* job) { job->setJobStatus(JobStatus::cancelled); }},
        {"deleted", [this](TranscribeJob* job) { jobList->removeFromList(job); }},
    };
    queue->startDownloadTimer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file of the previous case must go, or hangingPid() would return the number of a
        // process that was already stopped.
        QFile::remove(saveFolder + "/pid-hang");
        TranscribeJob* hanging = downloadingJob("https://videos.test/hang", QTime(8, 0));
        tick();
        const qint64 pid = hangingPid();
        ASSERT_GT(pid, 0);
        // Added only once the first tool is running, so it is waiting in the list when the other
        // job leaves.
        TranscribeJob* waiting = downloadingJob("https://videos.test/waiting", QTime(9, 0));

        c.leave(hanging);
        // A single tick must both drop the job that left and start the waiting one, unlike the job
        // without a link, which costs a whole tick.
        tick();
        EXPECT_EQ(queue->activeDownloads().keys(), QStringList{waiting->id()});
        EXPECT_FALSE(queue->downloadProgress().contains(hanging->id()));
        EXPECT_FALSE(queue->downloadErrors().contains(hanging->id()));
        EXPECT_TRUE(MediaTools::waitUntil([&] { return !processAlive(pid); }));
        ASSERT_TRUE(waitUntilIdle());
        // Being taken off the list doesn't delete the object, so it can still be read here in both
        // cases.
        EXPECT_EQ(hanging->title(), "https://videos.test/hang");
        EXPECT_EQ(hanging->errorMsg(), std::nullopt);
        EXPECT_EQ(waiting->jobStatus(), JobStatus::queued);
    }
}

TEST_F(DownloadQueue, ALateOutcomeNeverTouchesAJobThatLeftDownloading)
{
    struct Case {
        const char* name;
        std::function<void(TranscribeJob*)> leave;
    };
    const Case cases[] = {
        {"cancelled", [](TranscribeJob* job) { job->setJobStatus(JobStatus::cancelled); }},
        {"removed from the list", [this](TranscribeJob* job) { jobList->removeFromList(job); }},
        {"deleted from the store",
         [this](TranscribeJob* job) {
             jobList->removeFromList(job);
             context->remove(job);
             ASSERT_FALSE(context->save());
         }},
    };
    queue->startDownloadTimer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With the file from the previous case still there, the tool would finish at once and the
        // job could not leave in time.
        QFile::remove(saveFolder + "/release");
        // In the last case the store deletes the job while its download runs. QPointer turns null
        // then, which keeps the checks below from reading a deleted object.
        QPointer<TranscribeJob> job = downloadingJob("https://videos.test/held");
        tick();
        ASSERT_EQ(queue->activeDownloads().size(), 1);

        c.leave(job);
        const JobStatus statusLeft = job ? job->jobStatus() : JobStatus::downloading;
        // Only the file's existence matters to the tool. No tick comes between the job leaving and
        // this release, so the outcome arrives while the queue still has the download as active.
        QFile(saveFolder + "/release").open(QIODevice::WriteOnly);
        ASSERT_TRUE(waitUntilIdle());
        if (job) {
            EXPECT_EQ(job->jobStatus(), statusLeft);
            EXPECT_EQ(job->title(), "https://videos.test/held");
            EXPECT_EQ(job->urlStr(), "");
            EXPECT_EQ(job->bookmarkData(), std::nullopt);
        }
        EXPECT_TRUE(queue->downloadProgress().isEmpty());
    }
}

TEST_F(DownloadQueue, HoldsTheIdleInhibitorWhileDownloadsRemain)
{
    queue->startDownloadTimer();
    tick();
    EXPECT_EQ(inhibitions("Inhibit"), 0);

    downloadingJob("https://videos.test/one");
    tick();
    // The bus answers asynchronously, so the hold has to be waited for.
    EXPECT_TRUE(MediaTools::waitUntil([&] { return inhibitor->isHeld(); }));
    EXPECT_EQ(inhibitions("Inhibit"), 1);
    ASSERT_TRUE(waitUntilIdle());
    // The end of the download alone doesn't release the inhibitor; that is left to a later tick,
    // so that it isn't let go and taken again between two downloads.
    EXPECT_EQ(inhibitions("UnInhibit"), 0);

    tick();
    tick();
    EXPECT_TRUE(MediaTools::waitUntil([&] { return inhibitions("UnInhibit") == 1; }));
    // Still a single Inhibit call after the extra ticks: the hold was taken once for the whole
    // time and not renewed.
    EXPECT_EQ(inhibitions("Inhibit"), 1);
}

} // namespace
