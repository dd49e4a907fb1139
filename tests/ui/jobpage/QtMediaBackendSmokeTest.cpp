// The real media player on a generated tone, playing into a private null sink: its duration arrives and
// playback moves the clock. Skipped where no sound server can be started.
#include "ui/jobpage/QtMediaBackend.h"

#include "HangCeiling.h"
#include "PrivateSoundServer.h"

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
    PrivateSoundServer server;
    if (!server.isReady() || QMediaDevices::audioOutputs().isEmpty())
        GTEST_SKIP() << "no audio output on this machine";
    QTemporaryDir dir;
    const QString path = dir.filePath("tone.wav");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", path});
    ASSERT_TRUE(ffmpeg.waitForFinished(hangCeilingMs) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();

    QtMediaBackend backend;
    QSignalSpy loaded(&backend, &MediaBackend::durationLoaded);
    QSignalSpy failed(&backend, &MediaBackend::durationFailed);
    backend.setSource(QUrl::fromLocalFile(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loaded.isEmpty() || !failed.isEmpty(); }, hangCeilingMs));
    ASSERT_TRUE(failed.isEmpty()) << failed.first().first().toString().toStdString();
    EXPECT_NEAR(loaded.first().first().toDouble(), 2.0, 0.1);
    backend.setVolume(0);
    backend.play(1.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return backend.position() > 0.2; }, hangCeilingMs));
    backend.pause();
    EXPECT_FALSE(backend.isRunning());
}

} // namespace
