#include "MediaFixtures.h"

#include "audioio/PeakExtraction.h"

#include <cstdlib>

using namespace audioio;

namespace {

PeakExtraction::Request request(const std::string& media, int threads, std::optional<double> duration)
{
    return {"/usr/bin/ffmpeg", media, duration, threads, 200};
}

} // namespace

using PeakExtractionTest = MediaFixtures;

// The tone's half scale is 64 of 127; lossless input keeps it to a step.
TEST_F(PeakExtractionTest, FindsTheToneWhereItIs)
{
    const std::string media = toneInSilence("tone.wav");
    const auto peaks = PeakExtraction::run(request(media, 1, std::nullopt));
    ASSERT_TRUE(peaks.ok()) << peaks.error().message();
    ASSERT_NEAR(double(peaks->count()), 1000.0, 1.0);
    for (const std::size_t bucket : {50u, 300u, 950u}) {
        EXPECT_EQ(peaks->high(bucket), 0) << bucket;
        EXPECT_EQ(peaks->low(bucket), 0) << bucket;
    }
    for (const std::size_t bucket : {420u, 600u, 780u}) {
        EXPECT_NEAR(peaks->high(bucket), 63, 2) << bucket;
        EXPECT_NEAR(peaks->low(bucket), -63, 2) << bucket;
    }
}

// Stretches decoded side by side join into the same waveform as one pass, in a lossy format that must
// be seeked into.
TEST_F(PeakExtractionTest, StretchesJoinIntoTheSinglePassWaveform)
{
    const std::string media = make("tone.mp3", {"-f", "lavfi", "-i",
                                                "aevalsrc=if(between(t\\,2\\,4)\\,0.5*sin(2*PI*300*t)\\,0):s=44100:d=5"});
    const auto whole = PeakExtraction::run(request(media, 1, 5.0));
    const auto split = PeakExtraction::run(request(media, 4, 5.0));
    ASSERT_TRUE(whole.ok()) << whole.error().message();
    ASSERT_TRUE(split.ok()) << split.error().message();
    ASSERT_NEAR(double(split->count()), double(whole->count()), 1.0);
    const std::size_t common = std::min(split->count(), whole->count());
    int worst = 0;
    for (std::size_t bucket = 0; bucket < common; ++bucket)
        worst = std::max({worst, std::abs(split->high(bucket) - whole->high(bucket)),
                          std::abs(split->low(bucket) - whole->low(bucket))});
    // A lossy frame decodes a little differently after a seek than in one pass.
    EXPECT_LE(worst, 4);
}

TEST_F(PeakExtractionTest, SaysWhyThereIsNoWaveform)
{
    const std::string video = make("silent.mp4", {"-f", "lavfi", "-i", "testsrc=d=1:s=64x48:r=5", "-c:v", "mpeg4"});
    const std::string garbage = path("garbage.mp3");
    {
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
            EXPECT_EQ(peaks.error().message().rfind(c.startsWith, 0), 0u) << peaks.error().message();
        }
    }
}
