#include "FullDevice.h"
#include "HangCeiling.h"

#include "model/DiskFull.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(DiskFull, IsRecognisedInWhatToolsAndTheSystemSay)
{
    const struct {
        const char* text;
        bool full;
    } cases[] = {
        {"[out#0/wav] Error writing trailer: No space left on device", true},
        {"av_interleaved_write_frame(): no space left on device", true},
        {"Could not write: Disk quota exceeded", true},
        {"Invalid data found when processing input", false},
        {"Stream #0:0: Audio: pcm_s16le, 16000 Hz, mono", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiskFull::isReportedIn(c.text), c.full) << c.text;
}

// A plain file or another device put where the full device was takes writes: it never stands in for a full disk.
TEST(DiskFull, NothingButTheKernelsFullDeviceStandsInForAFullDisk)
{
    QTemporaryDir dir;
    QFile plain(dir.filePath("full"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    for (const std::string& path : {std::string("/dev/null"), plain.fileName().toStdString(), dir.filePath("missing").toStdString()}) {
        const auto missing = fullDeviceMissing(path);
        ASSERT_TRUE(missing) << path;
        EXPECT_NE(missing->find(path), std::string::npos) << "the reason names the file: " << *missing;
    }
}

// ffmpeg writing to a device that is always full says so in its own words; those are recognised.
TEST(DiskFull, IsRecognisedInFFmpegsOwnOutput)
{
    if (const auto missing = fullDeviceMissing())
        GTEST_SKIP() << *missing;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-hide_banner", "-y", "-f", "lavfi", "-i", "sine=duration=5", "-f", "wav",
                            "file:/dev/full"});
    ASSERT_TRUE(ffmpeg.waitForFinished(hangCeilingMs));
    EXPECT_NE(ffmpeg.exitCode(), 0);
    const QString output = QString::fromUtf8(ffmpeg.readAllStandardError());
    EXPECT_TRUE(DiskFull::isReportedIn(output)) << output.toStdString();
}

TEST(DiskFull, TheMessageSaysTheDiskIsFullAndNamesTheFolder)
{
    EXPECT_EQ(DiskFull::message("/home/ann/.local/share/Quillmark/data/audio/job-audio.wav"),
              "The disk is full: there is no room left to write in /home/ann/.local/share/Quillmark/data/audio. "
              "Free some space and try again.");
}
