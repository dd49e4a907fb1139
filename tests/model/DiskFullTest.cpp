/*
 * Checks that a full disk is recognised from error text and that the message for it names the
 * right folder. Fixed strings cover the wording first; then a real ffmpeg run on a filled
 * SmallTmpfs proves that its actual output is recognised too.
 */
#include "HangCeiling.h"
#include "SmallTmpfs.h"

#include "model/DiskFull.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(DiskFull, IsRecognisedInWhatToolsAndTheSystemSay)
{
    // Case does not matter, and an exceeded quota counts as a full disk.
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

// ffmpeg writing to a really full disk says so in its own words; those are recognised.
TEST(DiskFull, IsRecognisedInFFmpegsOwnOutput)
{
    QTemporaryDir dir;
    // Declared after dir, so it is destroyed first, while the folder it sits in still exists.
    SmallTmpfs disk(dir.filePath("full"));
    if (disk.problem())
        GTEST_SKIP() << *disk.problem();
    ASSERT_TRUE(disk.fillLeaving());
    QProcess ffmpeg;
    // The sine source needs no input file, and -nostdin keeps ffmpeg from waiting for a key. The
    // "file:" prefix makes ffmpeg take the rest as a path, even if it holds a colon.
    ffmpeg.start("ffmpeg", {"-nostdin", "-hide_banner", "-y", "-f", "lavfi", "-i", "sine=duration=5", "-f", "wav",
                            "file:" + disk.path() + "/out.wav"});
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
