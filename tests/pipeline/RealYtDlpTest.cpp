/*
 * Runs the downloading queue against the installed yt-dlp and servers on this machine, and checks
 * what a finished, refused or interrupted download leaves behind. The fixture builds a store,
 * settings, a served folder and the queue; a test then adds a job in the downloading state and
 * advances the fake scheduler by one interval, which makes the queue start the process. From then
 * on the process runs in real time, so the tests wait on the queue, the save folder or the server.
 * The cases of one test share the settings, the job list and the scheduler.
 */
#include "DiskFiles.h"
#include "FakeAudioInputs.h"
#include "FakeJobList.h"
#include "FakeScheduler.h"
#include "FolderHttpServer.h"
#include "HangCeiling.h"
#include "HeldHttpServer.h"
#include "MediaTools.h"
#include "PrivateBus.h"
#include "StoreFixture.h"
#include "TextPrinters.h"

#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "pipeline/TranscribeJobDownloadingVM.h"
#include "platform/IdleSleepInhibitor.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <functional>

namespace {

// A partial download yt-dlp has begun writing under folder.
bool hasPartialDownload(const QString& folder)
{
    // A .part file of zero length does not count, so a true result means that bytes have reached
    // the disk.
    for (const QString& path : everythingUnder(folder))
        if (path.endsWith(".part") && QFileInfo(path).size() > 0)
            return true;
    return false;
}

// Debian's yt-dlp fetching from a local server: its generic extractor takes a direct media link.
class RealYtDlp : public StoreFixture {
protected:
    // Order matters here: the save folder is set before a queue exists, and the queue comes last
    // because it is built from the job list, settings, scheduler and inhibitor.
    void SetUp() override
    {
        // Loopback only, whatever proxy the machine names.
        for (const char* name : {"no_proxy", "NO_PROXY"})
            qputenv(name, "*");
        context = openStore();
        ASSERT_TRUE(context);
        settings = std::make_unique<SystemSettingVM>(*context, scheduler, microphones);
        saveFolder = home.path() + "/Saved";
        ASSERT_TRUE(QDir().mkpath(saveFolder));
        settings->setAudioSavePath(QUrl::fromLocalFile(saveFolder));

        const QString served = home.path() + "/served";
        ASSERT_TRUE(QDir().mkpath(served));
        // Two seconds of sound, a length the first test measures again on the downloaded files.
        // The space and the é in the name check that titles and paths survive beyond plain ASCII.
        ASSERT_TRUE(MediaTools::makeTones(served + "/Field Notes é.mp4", {440}, 2.0, true));
        server = std::make_unique<FolderHttpServer>(served);
        ASSERT_TRUE(server->isServing());

        inhibitor = std::make_unique<IdleSleepInhibitor>(PrivateBus::disconnected(), PrivateBus::disconnected());
        jobList = std::make_unique<FakeJobList>(*context);
        queue = std::make_unique<TranscribeJobDownloadingVM>(*jobList, *settings, scheduler, *inhibitor);
        queue->startDownloadTimer();
    }

    // Needed after a case has destroyed the queue. The other objects from SetUp() stay, so the new
    // queue works on the same job list and settings.
    void startQueue()
    {
        queue = std::make_unique<TranscribeJobDownloadingVM>(*jobList, *settings, scheduler, *inhibitor);
        queue->startDownloadTimer();
    }

    // A job fetching link, started by the queue's next tick.
    TranscribeJob* startDownload(const QString& link)
    {
        auto* job = new TranscribeJob(JobType::youtubeAudio, "clip", "", "");
        job->setSourceUrl(link);
        job->setJobStatus(JobStatus::downloading);
        jobList->add(job);
        // Returns while the download is still under way, unlike download(), so that the caller can
        // interrupt it.
        scheduler.advance(TranscribeJobDownloadingVM::interval);
        return job;
    }

    // Runs one job of type through the queue until its download has ended.
    TranscribeJob* download(JobType type)
    {
        auto* job = new TranscribeJob(type, "clip", "", "");
        // %20 is the space and %C3%A9 the two UTF-8 bytes of é in the served file's name.
        job->setSourceUrl(server->url("Field%20Notes%20%C3%A9.mp4"));
        job->setJobStatus(JobStatus::downloading);
        // Only the duration reading after the download writes it.
        job->setDuration(-1.0);
        jobList->add(job);
        scheduler.advance(TranscribeJobDownloadingVM::interval);
        // An EXPECT because GoogleTest's ASSERT macros need a function returning void; after a
        // timeout the job is still returned and the caller's own checks report its state.
        EXPECT_TRUE(MediaTools::waitUntil([this] { return queue->activeDownloads().isEmpty(); }));
        return job;
    }

    FakeScheduler scheduler;
    FakeAudioInputs microphones{{}};
    std::unique_ptr<ModelContext> context;
    std::unique_ptr<SystemSettingVM> settings;
    QString saveFolder;
    std::unique_ptr<FolderHttpServer> server;
    std::unique_ptr<IdleSleepInhibitor> inhibitor;
    std::unique_ptr<FakeJobList> jobList;
    // Declared last and so destroyed first, while the objects it was built from still exist.
    std::unique_ptr<TranscribeJobDownloadingVM> queue;
};

TEST_F(RealYtDlp, DownloadsVideoAndAudioIntoTheDownloadFolderAndQueuesTheJobs)
{
    struct Case {
        JobType type;
        QString title;
    };
    // Lets a link without a known height through; the next test leaves this setting alone and gets
    // a failure instead.
    settings->setDownloadHighestResolution(true);
    const Case cases[] = {
        {JobType::youtube, "Field Notes é.mp4"},
        {JobType::youtubeAudio, "Field Notes é.m4a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        TranscribeJob* job = download(c.type);

        ASSERT_EQ(job->jobStatus(), JobStatus::queued) << job->errorMsg().value_or("").toStdString();
        EXPECT_EQ(job->title(), c.title);
        const QFileInfo file(job->urlStr());
        EXPECT_TRUE(file.isFile());
        // The folder is named by the scheduler's time in milliseconds. The clock moves in
        // download() alone, with the tick that starts the job, so now() still gives that name
        // here.
        EXPECT_EQ(file.dir().dirName(), QString::number(scheduler.now().toMSecsSinceEpoch()));
        // canonicalPath() resolves symbolic links in the temporary home, because the job's path is
        // expected to have them resolved.
        EXPECT_EQ(file.dir().absolutePath(), QDir(saveFolder).canonicalPath() + "/" + file.dir().dirName());
        EXPECT_EQ(MediaTools::probe(job->urlStr()).audioStreams, 1);
        // The duration may arrive after the job is queued, so this waits until the -1.0 set in
        // download() has been replaced.
        ASSERT_TRUE(MediaTools::waitUntil([&] { return job->duration() != -1.0; }));
        EXPECT_NEAR(job->duration().value_or(0), 2.0, 0.1);
    }
}

TEST_F(RealYtDlp, ALinkWithoutKnownHeightFailsUnderThe720LineCapWithTheQualityMessage)
{
    TranscribeJob* job = download(JobType::youtube);

    EXPECT_EQ(job->jobStatus(), JobStatus::failed);
    EXPECT_EQ(job->errorMsg(),
              "The requested video quality is not available. Try downloading with different settings.");
}

// However a download ends short of a job's file, yt-dlp is gone and nothing it wrote stays in the save folder.
TEST_F(RealYtDlp, ADownloadEndingShortOfAJobsFileLeavesNothingInTheSaveFolder)
{
    struct Case {
        const char* name;
        HeldHttpServer::After served;
        std::function<void(TranscribeJob*)> end;
    };
    const Case cases[] = {
        {"cancelled", HeldHttpServer::After::hold,
         [this](TranscribeJob* job) {
             // The tick after the change lets the queue notice it.
             job->setJobStatus(JobStatus::cancelled);
             scheduler.advance(TranscribeJobDownloadingVM::interval);
         }},
        {"deleted", HeldHttpServer::After::hold,
         [this](TranscribeJob* job) {
             jobList->removeFromList(job);
             scheduler.advance(TranscribeJobDownloadingVM::interval);
         }},
        // The app quitting takes its queue down with it, and the files go before it has ended.
        {"the app quit", HeldHttpServer::After::hold, [this](TranscribeJob*) { queue.reset(); }},
        {"failed", HeldHttpServer::After::cut, [](TranscribeJob*) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so clientProcesses() speaks of this case's download alone.
        HeldHttpServer server(64 << 20, 1 << 20, c.served);
        ASSERT_TRUE(server.isServing());
        TranscribeJob* job = startDownload(server.url("clip.mp4"));
        // A cut download ends by itself and its partial file may be gone before a poll sees it, so
        // only the held cases wait for one.
        if (c.served == HeldHttpServer::After::hold)
            ASSERT_TRUE(QTest::qWaitFor([&] { return hasPartialDownload(saveFolder); }, hangCeilingMs))
                << everythingUnder(saveFolder).join(' ').toStdString();

        c.end(job);

        // Only the quit case leaves no queue. Its checks do not wait: files and process must be
        // gone by the time the queue's destructor returns.
        if (!queue) {
            EXPECT_EQ(everythingUnder(saveFolder), QStringList());
            EXPECT_EQ(server.clientProcesses(), QList<qint64>());
            // A later start would fetch the job again; the next case is about another one.
            jobList->removeFromList(job);
            startQueue();
            continue;
        }
        // The other cases wait, since the process and its files go in real time after the tick.
        ASSERT_TRUE(QTest::qWaitFor([&] { return queue->activeDownloads().isEmpty(); }, hangCeilingMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return everythingUnder(saveFolder).isEmpty(); }, hangCeilingMs))
            << everythingUnder(saveFolder).join(' ').toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.clientProcesses().isEmpty(); }, hangCeilingMs));
        // The job is read in the cut case alone; the deleted case has already given it to
        // removeFromList().
        if (c.served == HeldHttpServer::After::cut)
            EXPECT_EQ(job->jobStatus(), JobStatus::failed);
    }
}

} // namespace
