/*
 * Transcribes generated speech files from start to end and checks the state each run leaves:
 * status, export format, compute device, stored segments and desktop notifications. A private
 * session bus carries a fake notification server, so messages can be read back without a desktop.
 * Most runs pick their model and language through the view model and succeed; the failing ones are
 * given a model row by hand. Output is caught by printedBy(), which one test also uses to read the
 * log.
 */
#include "FakeNotificationServer.h"
#include "PipelineFixture.h"
#include "PrivateBus.h"

namespace {

// Whole runs of single jobs on the real whisper.cpp engine with the tiny generated model, to see how a
// run ends: the job's status, the hand-over to automatic export and the notification.
class RunEndTest : public PipelineFixture {
protected:
    // The server is on the bus and notificationBus is set before a test body makes its first view
    // model. The check is an EXPECT because GoogleTest's ASSERT macros cannot be used in a
    // constructor.
    RunEndTest()
    {
        notifications = new FakeNotificationServer({"body"});
        EXPECT_TRUE(session.serve("org.freedesktop.Notifications", "/org/freedesktop/Notifications", notifications));
        notificationBus = session.connection();
    }

    void SetUp() override { installTinyModel(); }

    TranscribeJob* run(TranscribeJob* job)
    {
        // Model and language have to be chosen before the run starts. The printed lines are
        // dropped here.
        TranscribeJobVM& viewModel = jobVM(job);
        viewModel.selectModel();
        viewModel.selectLanguage();
        printedBy([&] { runToEnd(viewModel); });
        return job;
    }

    TranscribeJob* newJob(JobType type)
    {
        // The counter gives each job its own speech file, talk1, talk2 and so on, so jobs of one
        // test do not share media.
        TranscribeJob* job = addJob("Weekly sync", speechFile(QString("talk%1").arg(++count), "wav"), JobStatus::pending);
        job->setType(type);
        return job;
    }

    PrivateBus session;
    FakeNotificationServer* notifications = nullptr;
    int count = 0;
};

} // namespace

TEST_F(RunEndTest, CompletedJobsGoToAutomaticExportByTheirOwnOrTheMeetingRule)
{
    // autoExport and format are the job's own rule, meetingSetting and meetingFormats the one in
    // the settings; formatAfter is what the job holds once the run is over.
    struct Case {
        const char* name;
        JobType type;
        std::optional<bool> autoExport;
        std::optional<QString> format;
        bool meetingSetting;
        std::optional<QString> meetingFormats;
        JobStatus expected;
        std::optional<QString> formatAfter;
    };
    // Video and audio follow their own rule, both kinds of recording the meeting rule. The fifth
    // row has no export of its own, yet ends as exporting and takes over "Text,VTT". In the last
    // row the meeting formats are empty, so the job stops at completed and keeps its "SRT".
    const Case cases[] = {
        {"video with formats", JobType::video, true, QString("SRT,Text"), false, {}, JobStatus::exporting,
         QString("SRT,Text")},
        {"video with an empty format", JobType::video, true, QString(""), false, {}, JobStatus::completed, QString("")},
        {"audio without automatic export", JobType::audio, false, QString("SRT"), true, QString("Text"),
         JobStatus::completed, QString("SRT")},
        {"recording with its own export but the meeting setting off", JobType::recording, true, QString("SRT"), false,
         QString("Text"), JobStatus::completed, QString("SRT")},
        {"recording by the meeting rule", JobType::recording, false, std::nullopt, true, QString("Text,VTT"),
         JobStatus::exporting, QString("Text,VTT")},
        {"application recording without meeting formats", JobType::app_recording, true, QString("SRT"), true,
         QString(""), JobStatus::completed, QString("SRT")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setAutoExportAfterMeetingTranscribe(c.meetingSetting);
        settings->setMeetingAutoExportFormats(c.meetingFormats);
        TranscribeJob* job = newJob(c.type);
        job->setAutoExport(c.autoExport);
        job->setAutoExportFormat(c.format);
        // Starts as false, so a true value afterwards must come from the run.
        job->setAutoExportToSourcePath(false);
        run(job);
        EXPECT_EQ(job->jobStatus(), c.expected);
        EXPECT_EQ(job->autoExportFormat(), c.formatAfter);
        // Export beside the source is expected just for recordings handed over by the meeting
        // rule; the exporting video keeps false.
        const bool meetingExport = c.type != JobType::video && c.type != JobType::audio && c.expected == JobStatus::exporting;
        EXPECT_EQ(job->autoExportToSourcePath(), meetingExport);
        EXPECT_GT(storedSegmentCount(*job), 0);
    }
    EXPECT_TRUE(notifications->received().isEmpty()) << "notifications are off by default";
}

TEST_F(RunEndTest, NotificationsTellCompletionAndFailureByTheJobsTitle)
{
    settings->setEnableNotifications(true);
    run(newJob(JobType::audio));
    // The run fails with this hand-made "base" row, as SetUp() installs the tiny model. The empty
    // title shows that the message is still sent, with nothing between its quotes.
    TranscribeJob* failing = newJob(JobType::audio);
    failing->setTitle("");
    jobVM(failing).setSelectedModel(makeRow("base", "Base", ModelType::whisper, true));
    jobVM(failing).setSelectedLanguage(LanguageOption{"en", "English", "", {}});
    printedBy([&] { runToEnd(jobVM(failing)); });

    // Notifications travel over the bus and may come after the run has ended. The ASSERT also
    // guards the two indexed reads below.
    ASSERT_TRUE(waitUntil([&] { return notifications->received().size() == 2; }));
    const auto received = notifications->received();
    EXPECT_EQ(received[0].summary, "Transcription Complete");
    EXPECT_EQ(received[0].body, "'Weekly sync' has been transcribed successfully.");
    EXPECT_EQ(received[1].summary, "Transcription Failed");
    EXPECT_EQ(received[1].body, "'' failed to transcribe.");
}

// A finished run keeps where whisper.cpp computed, on the job in the store file and in the log, and a
// second run replaces it; a run that fails leaves the last finished run's device.
TEST_F(RunEndTest, AFinishedRunKeepsWhereItComputed)
{
    const QString processor = "the processor (the settings keep it on the processor)";
    settings->setUseGPUWhisperCpp(false);
    TranscribeJob* job = newJob(JobType::audio);
    // A device left from before, so the check after the run proves a replacement and not just a
    // first write.
    job->setComputeDevice(QString("Vulkan0 (an earlier run's card, discrete)"));
    TranscribeJobVM& viewModel = jobVM(job);
    viewModel.selectModel();
    viewModel.selectLanguage();
    const QStringList printed = printedBy([&] { runToEnd(viewModel); });

    ASSERT_EQ(job->jobStatus(), JobStatus::completed);
    EXPECT_EQ(job->computeDevice(), processor);
    EXPECT_TRUE(printed.contains("Transcribed on " + processor)) << printed.join('\n').toStdString();
    // A second connection sees what was saved to the file, not what the job holds in memory.
    Result<std::unique_ptr<ModelContext>> reader = ModelContext::open(home.dataHome() + "/Quillmark/default.store", secrets);
    ASSERT_TRUE(reader.ok());
    const QList<TranscribeJob*> stored = reader.value()->fetchJobs().value();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0]->computeDevice(), processor);

    // The same job runs again and fails, and its device must still be the one from the run before.
    viewModel.setSelectedModel(makeRow("base", "Base", ModelType::whisper, true));
    printedBy([&] { runToEnd(viewModel); });
    ASSERT_EQ(job->jobStatus(), JobStatus::failed);
    EXPECT_EQ(job->computeDevice(), processor);
}
