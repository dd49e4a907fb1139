#include "FakeScheduler.h"
#include "HangCeiling.h"

#include "PulseServer.h"

#include "app/QuillmarkApp.h"
#include "model/TranscribeJob.h"
#include "ui/shell/QmlSetup.h"

#include <QFile>
#include <QPointer>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;

namespace {

QByteArray logText(QuillmarkApp& app)
{
    QFile file(app.logStoreVM().logFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// One application object per process, as in the program, so this is the only test that makes one.
TEST(QuillmarkAppTest, LaunchStepsRunOnEveryAppearanceButStartOnlyOnce)
{
    QmlSetup::prepare();
    FakeScheduler clock;
    QuillmarkApp app(clock, false, "7");
    // The update checker is made with the main window's content, not with the application object.
    EXPECT_EQ(app.updaterVM(), nullptr);

    QQuickWindow* window = app.showMainWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->objectName(), "main-window");
    ASSERT_TRUE(app.updaterVM());
    EXPECT_EQ(app.updaterVM()->currentBuild(), "7");
    EXPECT_TRUE(app.appDelegate().hasSetupLogs());
    EXPECT_EQ(app.appDelegate().statusBarController(), &app.statusBarController());
    // The tray is set up after the appear handler has returned.
    EXPECT_TRUE(app.statusBarController().entries().isEmpty());
    QSignalSpy checks(app.updaterVM(), &AppUpdaterVM::checkFinished);
    clock.advance(0ms);
    EXPECT_EQ(app.statusBarController().entries().first().title, "Open Scrivora");

    // The tray's "Open Scrivora" brings a closed main window back, which runs the launch steps again.
    window->close();
    EXPECT_FALSE(window->isVisible());
    app.statusBarController().openMainWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(app.showMainWindow(), window);
    clock.advance(1s);
    EXPECT_EQ(checks.count(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return logText(app).count("Setting up status bar...") == 2; }, hangCeilingMs))
        << logText(app).toStdString();
    EXPECT_EQ(logText(app).count("This desktop has no system tray"), 1);
    // The queues started on the first appearance and only said so on the second.
    for (bool running : {app.transcribeJobQueueVM().isRunning(), app.transcribeJobExportQueueVM().isRunning(),
             app.transcribeJobDownloadingVM().isRunning(), app.transcribeJobAutoDetectVM().isRunning()})
        EXPECT_TRUE(running);
    EXPECT_EQ(logText(app).count("[Queue] Timer already running, skipping start"), 1);
    EXPECT_EQ(logText(app).count("[AutoDetect] Timer already running, skipping start"), 1);
    // On each appearance the queues start before the tray is set up.
    EXPECT_LT(logText(app).lastIndexOf("[Queue] startQueueTimer called"),
        logText(app).lastIndexOf("StatusBarController: Setting up status bar..."));

    // Meeting detection started with the first appearance and looks every 2 s, here through a stand-in lsof.
    QTemporaryDir tools;
    QFile lsof(tools.filePath("lsof"));
    ASSERT_TRUE(lsof.open(QIODevice::WriteOnly));
    lsof.write("#!/bin/sh\ntouch '" + tools.filePath("looked").toUtf8() + "'\n");
    lsof.close();
    lsof.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", tools.path().toUtf8() + ":" + path);
    EXPECT_EQ(logText(app).count("[MeetingDetector] Timer started, interval: 2.0s"), 1);
    EXPECT_TRUE(app.meetingDetector().isRunning());
    clock.advance(999ms);
    QTest::qWait(200);
    EXPECT_FALSE(QFile::exists(tools.filePath("looked")));
    clock.advance(1ms);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(tools.filePath("looked")); }, hangCeilingMs));
    qputenv("PATH", path);

    // The meeting recorder stays closed until it is asked for by its identifier; it looks for the call
    // itself, so it opens once the detector's own look has been seen.
    EXPECT_EQ(app.window("meeting-recorder-widget"), nullptr);
    EXPECT_FALSE(app.openWindow("no-such-window"));
    ASSERT_TRUE(app.openWindow("meeting-recorder-widget"));
    EXPECT_EQ(app.window("meeting-recorder-widget")->title(), "Meeting Recorder");
    EXPECT_TRUE(app.window("meeting-recorder-widget")->isVisible());
    // The call ends: its question goes with it.
    emit app.meetingDetector().meetingRunningChanged(true, false);
    EXPECT_FALSE(app.window("meeting-recorder-widget")->isVisible()) << "the window outlived the call";

    // The tray's stop entry ends a microphone recording and files it as a queued "recording" job.
    QTemporaryDir recordings;
    PulseServer server(recordings.filePath("pulse"));
    ASSERT_TRUE(server.ready());
    app.systemSettingVM().setAudioSavePath(QUrl::fromLocalFile(recordings.path()));
    app.systemSettingVM().setAutoTranscribeAfterRecording(true);
    app.audioRecordingVM().startMicRecording();
    ASSERT_TRUE(app.audioRecordingVM().isRecording());
    EXPECT_TRUE(app.statusBarController().recordingStatus().isRecording());
    QTest::qWait(500);
    const qsizetype jobsBefore = app.transcribeJobListVM().jobs().size();
    emit app.statusBarController().stopRecordingRequested();
    // The job is filed once the file holds the source's last sound.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.transcribeJobListVM().jobs().size() > jobsBefore; }, hangCeilingMs));
    ASSERT_EQ(app.transcribeJobListVM().jobs().size(), jobsBefore + 1);
    TranscribeJob* job = app.transcribeJobListVM().jobs().first();
    EXPECT_EQ(job->type(), JobType::recording);
    EXPECT_EQ(job->jobStatus(), JobStatus::queued);
    EXPECT_TRUE(job->title().startsWith("New Recording - "));
    EXPECT_TRUE(QFile::exists(job->urlStr()));
    EXPECT_FALSE(app.audioRecordingVM().isRecording());
    EXPECT_FALSE(app.audioRecordingVM().hasStopped()) << "the recorder was not reset";
    EXPECT_FALSE(app.statusBarController().recordingStatus().isRecording());

    // A dashboard card asks the meeting flow, which finds no Zoom playing here and says so.
    app.mainWindowVM().openMeetingRecording("zoom");
    EXPECT_EQ(app.popupTextVM().text(), "There is no active zoom meeting.");

    // The desktop file's actions "New Recording" and "Record Application" reach the window as launch requests.
    EXPECT_EQ(app.recordingSheets().recordingSheet(), nullptr);
    app.open({{}, "recording"});
    EXPECT_NE(app.recordingSheets().recordingSheet(), nullptr);
    EXPECT_EQ(app.recordingSheets().appPickerSheet(), nullptr);
    app.open({{}, "appRecording"});
    EXPECT_NE(app.recordingSheets().appPickerSheet(), nullptr);

    // The captions window goes from inside its own signals, by the window manager's close or its close
    // button, and the application quits cleanly while it is shown.
    LiveTranscriptVM& live = app.liveTexts().microphone();
    using CloseCaptions = std::function<void(QQuickWindow*)>;
    const std::pair<const char*, CloseCaptions> closings[] = {
        {"window manager", [](QQuickWindow* shown) { shown->close(); }},
        {"close button",
         [](QQuickWindow* shown) {
             QObject* button = shown->findChild<QObject*>("live-captions-close");
             ASSERT_TRUE(button);
             QMetaObject::invokeMethod(button, "clicked");
         }},
    };
    for (const auto& [how, closeCaptions] : closings) {
        live.setCaptionsShown(true);
        QPointer<QQuickWindow> captions = app.window(QuillmarkApp::liveCaptionsId);
        ASSERT_TRUE(captions) << how;
        EXPECT_TRUE(captions->isVisible()) << how;
        closeCaptions(captions);
        EXPECT_FALSE(live.captionsShown()) << how;
        EXPECT_EQ(app.window(QuillmarkApp::liveCaptionsId), nullptr) << how;
        EXPECT_FALSE(captions && captions->isVisible()) << how;
        EXPECT_TRUE(QTest::qWaitFor([&] { return captions.isNull(); }, hangCeilingMs)) << how;
    }
    live.setCaptionsShown(true);
    ASSERT_TRUE(app.window(QuillmarkApp::liveCaptionsId));
}
