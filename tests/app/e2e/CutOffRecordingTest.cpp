// A recording process killed part-way (as by a crash, an out-of-memory kill or a power cut) leaves its
// file; the next start of the application files it as a job like any finished recording.
#include "HangCeiling.h"
#include "MediaProbe.h"
#include "PulseServer.h"

#include "app/QuillmarkApp.h"
#include "model/TranscribeJob.h"
#include "ui/shell/QmlSetup.h"

#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(CutOffRecordingTest, TheNextStartFilesARecordingCutOffByAKill)
{
    PulseServer sound(QDir::homePath() + "/pulse");
    ASSERT_TRUE(sound.ready()) << "the private sound server did not start";
    auto player = sound.play(MediaProbe::tone(QDir::homePath() + "/tone.wav", 30, 0.5), "ToneMaker");

    QProcess recorder;
    recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    recorder.start(RECORDING_PROCESS, {"application", "ToneMaker", QDir::homePath() + "/cut", QCoreApplication::applicationName()});
    QByteArray line;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        while (recorder.canReadLine() && !line.startsWith("recording "))
            line = recorder.readLine().trimmed();
        return line.startsWith("recording ") || recorder.state() == QProcess::NotRunning;
    }, hangCeilingMs));
    ASSERT_TRUE(line.startsWith("recording ")) << "exit " << recorder.exitCode();
    const QString path = QString::fromLocal8Bit(line.mid(10));
    // Killed once the file holds more than 1.5 s, however slowly a busy machine records.
    ASSERT_TRUE(QTest::qWaitFor([&] { return MediaProbe::of(path).duration > 1.5; }, hangCeilingMs));
    recorder.kill();
    ASSERT_TRUE(recorder.waitForFinished(hangCeilingMs));

    QmlSetup::prepare();
    QuillmarkApp app(Scheduler::system(), false, "e2e");
    ASSERT_EQ(app.transcribeJobListVM().jobs().size(), 1) << "the cut-off recording is not a job";
    TranscribeJob* job = app.transcribeJobListVM().jobs().first();
    EXPECT_EQ(job->type(), JobType::app_recording);
    EXPECT_EQ(job->appName(), "ToneMaker");
    EXPECT_EQ(job->urlStr(), path);
    EXPECT_EQ(job->jobStatus(), JobStatus::pending);
    ASSERT_TRUE(QTest::qWaitFor([&] { return job->duration().value_or(0) > 1.5; }, hangCeilingMs))
        << "duration " << job->duration().value_or(0);
}

} // namespace
