// A call as a desktop shows it, in the real application under a virtual X server: a process named like
// Zoom's client holds a UDP socket and plays into a private sound server. The real lsof finds the call,
// the meeting-recorder window appears, "Record" records the client's stream, and ending the call files
// the recording as an application-recording job.
#include "HangCeiling.h"
#include "MediaProbe.h"
#include "MeetingClient.h"
#include "PulseServer.h"
#include "WindowItems.h"

#include "app/QuillmarkApp.h"
#include "model/TranscribeJob.h"
#include "ui/shell/OnboardingGate.h"
#include "ui/shell/QmlSetup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(MeetingDetectedTest, ACallOpensTheWindowRecordRecordsItAndItsEndFilesAJob)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    PulseServer sound(QDir::homePath() + "/pulse");
    ASSERT_TRUE(sound.ready()) << "the private sound server did not start";
    const QString tone = MediaProbe::tone(QDir::homePath() + "/call.wav", 60, 0.5);
    QSettings().setValue(OnboardingGate::completedKey, true);

    QmlSetup::prepare();
    QuillmarkApp app(Scheduler::system(), false, "e2e");
    QDir().mkpath(QDir::homePath() + "/Recordings");
    app.systemSettingVM().setAudioSavePath(QUrl::fromLocalFile(QDir::homePath() + "/Recordings"));
    QQuickWindow* main = app.showMainWindow();
    ASSERT_TRUE(main);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    ASSERT_TRUE(app.meetingDetector().isRunning());

    // The call begins: Zoom's client (a copy of paplay under its name) holds a UDP socket and plays.
    MeetingClient zoom(QDir::homePath() + "/clients", "zoom", 1, "paplay",
                       {"--latency-msec=20", "--client-name=Zoom", "--device=scrivora_sink", tone});
    ASSERT_TRUE(zoom.started());
    QElapsedTimer sinceCall;
    sinceCall.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.window(QuillmarkApp::meetingRecorderId) != nullptr
                                          && app.window(QuillmarkApp::meetingRecorderId)->isVisible(); }, hangCeilingMs))
        << "no meeting was detected";
    // Printed, not asserted: a busy machine lists slowly, and speed belongs in the benchmarks.
    std::printf("meeting-recorder window after %lld ms\n", static_cast<long long>(sinceCall.elapsed()));

    QQuickWindow& recorder = *app.window(QuillmarkApp::meetingRecorderId);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return WindowItems::visibleTexts(recorder, "meeting-recorder-title") == QStringList{"Zoom Meeting Detected"};
    }, hangCeilingMs)) << WindowItems::visibleTexts(recorder, "meeting-recorder-title").join(",").toStdString();
    ASSERT_TRUE(WindowItems::clickWhenShown(recorder, "meeting-recorder-record"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.appAudioRecordingState().isRecording(); }, hangCeilingMs))
        << app.appAudioRecordingVM().errorMessage().toStdString();
    EXPECT_EQ(app.appAudioRecordingVM().selectedApp()->bundleId, "us.zoom.xos");
    EXPECT_EQ(app.appAudioRecordingVM().selectedApp()->processId, zoom.processId());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QList<double>& levels = app.appAudioRecordingVM().soundLevels();
        return levels.size() >= 50 && *std::max_element(levels.begin(), levels.end()) > 0.3;
    }, hangCeilingMs)) << "the call's sound was not recorded";

    // The call ends: the recording stops and becomes a job.
    zoom.end();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.appAudioRecordingState().isRecording(); }, hangCeilingMs));
    ASSERT_EQ(app.transcribeJobListVM().jobs().size(), 1);
    TranscribeJob* job = app.transcribeJobListVM().jobs().first();
    EXPECT_EQ(job->type(), JobType::app_recording);
    EXPECT_EQ(job->appName(), "Zoom");
    EXPECT_EQ(job->jobStatus(), JobStatus::pending);
    const MediaProbe file = MediaProbe::of(job->urlStr());
    ASSERT_EQ(file.audioStreams.size(), 1);
    EXPECT_GT(file.duration, 0.5);
}

} // namespace
