/*
 * Checks how FFmpegListing reads the text ffmpeg prints: a timestamp after a key, the input's
 * duration, its number of audio tracks and whether the input section is complete. The first and
 * last tests parse fixed strings. The middle one has MediaTools create real files and parses the
 * listing it returns for them, so the parser is also held against the ffmpeg in use.
 */
#include "MediaTools.h"

#include "pipeline/FFmpegListing.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(FFmpegListing, ParsesHoursMinutesAndSecondsAfterTheKey)
{
    struct Case {
        const char* text;
        const char* key;
        std::optional<double> seconds;
    };
    // A value needs exactly three fields: 01:02:03.50 gives 1 * 3600 + 2 * 60 + 3.5 = 3723.5. Two
    // fields, four fields, a stray letter or nothing after the key give nullopt, not a partial
    // sum. The key is matched with its case.
    const Case cases[] = {
        {"  Duration: 01:02:03.50, start: 0.000000, bitrate: 128 kb/s", "Duration: ", 3723.5},
        {"size=     512kB time=00:00:05.00 bitrate= 838.9kbits/s speed= 210x", "time=", 5.0},
        {"Duration: 00:10:00.00", "Duration: ", 600.0},
        {"  Duration: N/A, start: 0.000000", "Duration: ", std::nullopt},
        {"  Duration: 01:02, bitrate: 1 kb/s", "Duration: ", std::nullopt},
        {"  Duration: 1:2:3:4.5, start", "Duration: ", std::nullopt},
        {"  Duration: 00:0x:01.00", "Duration: ", std::nullopt},
        {"  duration: 00:00:01.00", "Duration: ", std::nullopt},
        {"no key at all", "time=", std::nullopt},
        {"Duration: ", "Duration: ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FFmpegListing::parseTimestamp(c.text, c.key), c.seconds);
    }
}

TEST(FFmpegListing, ReadsDurationAndAudioStreamsOfRealInputs)
{
    QTemporaryDir dir;
    // Metadata that quotes ffmpeg's own words must not be taken for them.
    const QStringList misleadingTitle{"-metadata", "title=Duration: 00:00:09.00 Output #1",
                                      "-metadata:s:a:0", "title=x\n  Stream #0:7: Audio: aac\nStream mapping:"};
    struct Case {
        const char* name;
        std::vector<int> tones;
        bool video;
        QStringList options;
        int audioTracks;
    };
    // The row without tones goes through makeSilentVideo and still expects a count of 1, not 0.
    const Case cases[] = {
        {"one.mp3", {440}, false, {}, 1},
        {"two.mkv", {440, 1000}, true, {}, 2},
        {"three.mkv", {440, 1000, 2500}, true, {}, 3},
        {"titled.mkv", {440, 1000}, true, misleadingTitle, 2},
        {"none.mkv", {}, true, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(c.tones.empty() ? MediaTools::makeSilentVideo(path, 3)
                                    : MediaTools::makeTones(path, c.tones, 3, c.video, c.options));
        const QString listing = MediaTools::listing(path);
        // Encoded audio and video come in whole frames, so the length is only close to the 3
        // seconds asked for.
        EXPECT_NEAR(FFmpegListing::duration(listing), 3.0, 0.1);
        EXPECT_EQ(FFmpegListing::countAudioTracks(listing), c.audioTracks);
    }
}

TEST(FFmpegListing, CountsOnlyTheInputsStreams)
{
    // The streams are already there, but nothing after them shows that the list has ended.
    const QString partial = "Input #0, matroska,webm, from 'file:/tmp/a.mkv':\n"
                            "  Duration: 00:00:02.00, start: 0.000000, bitrate: 100 kb/s\n"
                            "  Stream #0:0: Video: mpeg4, yuv420p, 64x48\n"
                            "  Stream #0:1: Audio: aac (LC), 44100 Hz, mono, fltp\n";
    EXPECT_FALSE(FFmpegListing::isInputListed(partial));

    const QString whole = partial + "Stream mapping:\n"
                                    "  Stream #0:1 -> #0:0 (aac (native) -> pcm_s16le (native))\n"
                                    "Output #0, wav, to 'file:/tmp/out.wav':\n"
                                    "  Stream #0:0: Audio: pcm_s16le, 16000 Hz, mono, s16, 256 kb/s\n";
    EXPECT_TRUE(FFmpegListing::isInputListed(whole));
    // Two lines here describe an audio stream, one of the input and one of the output. Counting
    // past the input section would give 2.
    EXPECT_EQ(FFmpegListing::countAudioTracks(whole), 1);
    EXPECT_EQ(FFmpegListing::duration(whole), 2.0);
}

} // namespace
