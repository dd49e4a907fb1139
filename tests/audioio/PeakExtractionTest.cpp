/*
 * Runs PeakExtraction on small generated media and checks the peaks or the error it returns. Each
 * test builds its files through MediaFixtures, wraps the path in request() and passes that to
 * PeakExtraction::run(). One test checks levels at known places, one compares a four-thread run
 * with a single-thread run, and one checks how failure messages begin.
 */
#include "MediaFixtures.h"

#include "audioio/PeakExtraction.h"

#include <cstdlib>

using namespace audioio;

namespace {

// The braces fill Request by position, so the values must stay in the order of its members.
// Passing std::nullopt as duration leaves the length for the extraction to find out.
PeakExtraction::Request request(const std::string& media, int threads, std::optional<double> duration)
{
    return {"/usr/bin/ffmpeg", media, duration, threads, 200};
}

} // namespace

using PeakExtractionTest = MediaFixtures;

// The tone's half scale is 64 of 127. A WAV and a FLAC are read in place, an MP3 and an AAC file through ffmpeg.
TEST_F(PeakExtractionTest, FindsTheToneWhereItIs)
{
    for (const char* name : {"tone.wav", "tone.flac", "tone.mp3", "tone.m4a"}) {
        const std::string media = toneInSilence(name);
        const auto peaks = PeakExtraction::run(request(media, 1, std::nullopt));
        ASSERT_TRUE(peaks.ok()) << peaks.error().message();
        // The 1000 buckets agree with the 5.0 given as duration elsewhere times the 200 in
        // request(), so a tolerance of 12 is about 60 ms.
        ASSERT_NEAR(double(peaks->count()), 1000.0, 12.0) << name << ": an encoder's padding at most";
        for (const std::size_t bucket : {50u, 300u, 950u})
            EXPECT_LE(std::max(std::abs(peaks->high(bucket)), std::abs(peaks->low(bucket))), 1) << name << " " << bucket;
        // These buckets lie inside the tone, while 50, 300 and 950 lie in the silence around it. A
        // shifted waveform would fail one group or the other.
        for (const std::size_t bucket : {420u, 600u, 780u}) {
            EXPECT_NEAR(peaks->high(bucket), 63, 3) << name << " " << bucket;
            EXPECT_NEAR(peaks->low(bucket), -63, 3) << name << " " << bucket;
        }
    }
}

// Stretches read side by side join into the same waveform as one pass, read in place or decoded by
// ffmpeg from a seek point.
TEST_F(PeakExtractionTest, StretchesJoinIntoTheSinglePassWaveform)
{
    for (const char* name : {"tone.flac", "tone.mp3", "tone.m4a"}) {
        const std::string media = toneInSilence(name);
        const auto whole = PeakExtraction::run(request(media, 1, 5.0));
        const auto split = PeakExtraction::run(request(media, 4, 5.0));
        ASSERT_TRUE(whole.ok()) << whole.error().message();
        ASSERT_TRUE(split.ok()) << split.error().message();
        ASSERT_NEAR(double(split->count()), double(whole->count()), 1.0) << name;
        // The counts may differ by one, so only buckets present in both are compared, which keeps
        // the index in range.
        const std::size_t common = std::min(split->count(), whole->count());
        int worst = 0;
        for (std::size_t bucket = 0; bucket < common; ++bucket)
            worst = std::max({worst, std::abs(split->high(bucket) - whole->high(bucket)),
                              std::abs(split->low(bucket) - whole->low(bucket))});
        // A lossy frame decodes a little differently after a seek than in one pass.
        EXPECT_LE(worst, 4) << name;
    }
}

TEST_F(PeakExtractionTest, SaysWhyThereIsNoWaveform)
{
    const std::string video = make("silent.mp4", {"-f", "lavfi", "-i", "testsrc=d=1:s=64x48:r=5", "-c:v", "mpeg4"});
    const std::string garbage = path("garbage.mp3");
    {
        // The inner scope closes the file before any extraction reads it, so the text is flushed
        // to disk.
        std::FILE* file = std::fopen(garbage.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("this is not audio at all, only words", file);
        std::fclose(file);
    }
    struct Case {
        std::string media;
        std::string ffmpeg;
        std::string startsWith;
    };
    // The first and last cases share the same video, so only the ffmpeg path accounts for their
    // different messages.
    const Case cases[] = {
        {video, "/usr/bin/ffmpeg", "The media has no audio track."},
        {garbage, "/usr/bin/ffmpeg", "Failed to read audio file: " + garbage + ": "},
        {path("missing.wav"), "/usr/bin/ffmpeg", "Failed to read audio file: " + path("missing.wav") + ": "},
        {video, path("no-such-ffmpeg"), "Cannot start ffmpeg at " + path("no-such-ffmpeg")},
    };
    for (const Case& c : cases) {
        for (const int threads : {1, 4}) {
            auto asked = request(c.media, threads, 1.0);
            asked.ffmpegPath = c.ffmpeg;
            const auto peaks = PeakExtraction::run(asked);
            ASSERT_FALSE(peaks.ok()) << c.media;
            // rfind with position 0 can match only at the start, so this is a prefix test that
            // leaves the variable tail of the message unchecked.
            EXPECT_EQ(peaks.error().message().rfind(c.startsWith, 0), 0u) << peaks.error().message();
        }
    }
}
