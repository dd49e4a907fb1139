// The real media player on a generated tone, playing into a private null sink: its duration arrives and
// playback moves the clock. Skipped only where pulseaudio is not installed.
#include "ui/jobpage/QtMediaBackend.h"

#include "HangCeiling.h"
#include "PulseServer.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(QtMediaBackendSmokeTest, PlaysAGeneratedWav)
{
    if (!PulseServer::installed())
        GTEST_SKIP() << "pulseaudio is not installed";
    // Locals are destroyed in reverse order: the player goes first, then the sound server, then
    // the directory that holds the server's path and the tone.
    QTemporaryDir dir;
    PulseServer server(dir.filePath("pulse"));
    ASSERT_TRUE(server.ready()) << "the private sound server did not start";
    ASSERT_FALSE(QMediaDevices::audioOutputs().isEmpty()) << "the player sees no output on the private sound server";
    const QString path = dir.filePath("tone.wav");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", path});
    // A program that cannot be started also makes waitForFinished return false, so a missing
    // ffmpeg fails the test here instead of skipping it.
    ASSERT_TRUE(ffmpeg.waitForFinished(hangCeilingMs) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();

    QtMediaBackend backend;
    // Both spies are connected before setSource, so a signal emitted during that call is counted
    // too.
    QSignalSpy loaded(&backend, &MediaBackend::durationLoaded);
    QSignalSpy failed(&backend, &MediaBackend::durationFailed);
    backend.setSource(QUrl::fromLocalFile(path));
    // Waiting for either signal lets a failed load end the wait at once instead of running to the
    // ceiling.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loaded.isEmpty() || !failed.isEmpty(); }, hangCeilingMs));
    // The message is evaluated only when the assertion fails, so first() is not called on an empty
    // list.
    ASSERT_TRUE(failed.isEmpty()) << failed.first().first().toString().toStdString();
    EXPECT_NEAR(loaded.first().first().toDouble(), 2.0, 0.1);
    backend.setVolume(0);
    backend.play(1.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return backend.position() > 0.2; }, hangCeilingMs));
    backend.pause();
    EXPECT_FALSE(backend.isRunning());
}

} // namespace
