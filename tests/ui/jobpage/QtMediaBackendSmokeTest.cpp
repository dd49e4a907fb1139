// The real media player on a generated tone: its duration arrives and playback moves the clock.
// Skipped where the machine offers no audio output.
#include "ui/jobpage/QtMediaBackend.h"

#include "WavBytes.h"

#include <QFile>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(QtMediaBackendSmokeTest, PlaysAGeneratedWav)
{
    if (QMediaDevices::audioOutputs().isEmpty())
        GTEST_SKIP() << "no audio output on this machine";
    QTemporaryDir dir;
    const QString path = dir.filePath("tone.wav");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    std::vector<int16_t> tone(16000 * 2);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / 16000));
    using namespace WavBytes;
    file.write(riff(chunk("fmt ", format(1, 1, 16000, 16)) + chunk("data", samplesOf(tone))));
    file.close();

    QtMediaBackend backend;
    QSignalSpy loaded(&backend, &MediaBackend::durationLoaded);
    QSignalSpy failed(&backend, &MediaBackend::durationFailed);
    backend.setSource(QUrl::fromLocalFile(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loaded.isEmpty() || !failed.isEmpty(); }, 10000));
    ASSERT_TRUE(failed.isEmpty()) << failed.first().first().toString().toStdString();
    EXPECT_NEAR(loaded.first().first().toDouble(), 2.0, 0.1);
    backend.setVolume(0);
    backend.play(1.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return backend.position() > 0.2; }, 10000));
    backend.pause();
    EXPECT_FALSE(backend.isRunning());
}

} // namespace
