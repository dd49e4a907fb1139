#include "FakeAudioInputs.h"
#include "FakeJobList.h"
#include "FakeScheduler.h"
#include "FolderHttpServer.h"
#include "MediaTools.h"
#include "PrivateBus.h"
#include "StoreFixture.h"
#include "TextPrinters.h"

#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "pipeline/TranscribeJobDownloadingVM.h"
#include "platform/IdleSleepInhibitor.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

namespace {

// Debian's yt-dlp fetching from a local server: its generic extractor takes a direct media link.
class RealYtDlp : public StoreFixture {
protected:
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
        ASSERT_TRUE(MediaTools::makeTones(served + "/Field Notes é.mp4", {440}, 2.0, true));
        server = std::make_unique<FolderHttpServer>(served);
        ASSERT_TRUE(server->isServing());

        inhibitor = std::make_unique<IdleSleepInhibitor>(PrivateBus::disconnected(), PrivateBus::disconnected());
        jobList = std::make_unique<FakeJobList>(*context);
        queue = std::make_unique<TranscribeJobDownloadingVM>(*jobList, *settings, scheduler, *inhibitor);
        queue->startDownloadTimer();
    }

    // Runs one job of type through the queue until its download has ended.
    TranscribeJob* download(JobType type)
    {
        auto* job = new TranscribeJob(type, "clip", "", "");
        job->setSourceUrl(server->url("Field%20Notes%20%C3%A9.mp4"));
        job->setJobStatus(JobStatus::downloading);
        // Only the duration reading after the download writes it.
        job->setDuration(-1.0);
        jobList->add(job);
        scheduler.advance(TranscribeJobDownloadingVM::interval);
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
    std::unique_ptr<TranscribeJobDownloadingVM> queue;
};

TEST_F(RealYtDlp, DownloadsVideoAndAudioIntoTheDownloadFolderAndQueuesTheJobs)
{
    struct Case {
        JobType type;
        QString title;
    };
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
        EXPECT_EQ(file.dir().dirName(), QString::number(scheduler.now().toMSecsSinceEpoch()));
        EXPECT_EQ(file.dir().absolutePath(), QDir(saveFolder).canonicalPath() + "/" + file.dir().dirName());
        EXPECT_EQ(MediaTools::probe(job->urlStr()).audioStreams, 1);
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

} // namespace
