/*
 * Checks the path from an audio file to 16 kHz mono samples: reading a time range, mixing
 * channels, resampling, and fitting the result to a fixed window. The fixture writes its long
 * files once, and the tests share them read-only. Most signals are sines or constants, so the
 * expected length and value of a sample can be worked out by hand and compared with the output.
 * The resampler and the mixer are also tested alone, without files.
 */
#include "ChildProcess.h"
#include "LogCapture.h"
#include "TestAudioFiles.h"
#include "sottovox/AudioProcessor.h"
#include "sottovox/ChannelMixer.h"
#include "audioio/Resampler.h"

#include <gtest/gtest.h>

using namespace sottovox;

namespace {

// Largest difference from a 16 kHz sine, away from the resampler's start-up and tail.
float sineError(const Samples& samples, double frequency, float amplitude, std::size_t margin = 200)
{
    // The expected sine starts at phase zero on sample 0, so a range has to begin on a whole
    // period. With the default margin, a buffer of 400 samples or fewer has nothing to compare and
    // gives 0.
    float worst = 0;
    for (std::size_t i = margin; i + margin < samples.size(); ++i) {
        float expected = amplitude * static_cast<float>(std::sin(2 * M_PI * frequency * i / 16000.0));
        worst = std::max(worst, std::fabs(samples[i] - expected));
    }
    return worst;
}

} // namespace

class AudioLoading : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, since writing 40 s files for each test would
    // be slow. The paths are static for the same reason.
    static void SetUpTestSuite()
    {
        files = new TestAudioFiles;
        stereo44 = files->write("stereo44.wav", 44100, 2, 44100L * 40, TestAudioFiles::sine(440, 44100));
        mono16 = files->write("mono16.wav", 16000, 1, 16000L * 40, TestAudioFiles::sine(440, 16000));
        // 1,323,000 frames at 44,100 Hz are exactly 30 s.
        exact30 = files->write("exact30.wav", 44100, 1, 1323000, TestAudioFiles::sine(300, 44100));
        // Constant channels of different levels show how a mix was weighted at whichever sample is
        // looked at.
        stereo16 = files->write("stereo16.wav", 16000, 2, 16000L * 5,
                                [](int c, long) { return c == 0 ? 0.5f : 0.25f; });
    }
    static void TearDownTestSuite() { delete files; }

    static inline TestAudioFiles* files = nullptr;
    static inline std::string stereo44, mono16, exact30, stereo16;
};

TEST_F(AudioLoading, RangeCounts)
{
    struct Case {
        const char* name;
        std::string* path;
        std::optional<double> start, end;
        std::size_t expected;
    };
    // Expected counts are seconds times 16,000, with the end clamped to the file: 38 to 100 s of a
    // 40 s file leaves 2 s, or 32,000 samples. An empty or reversed range is a success with no
    // samples, not an error.
    const Case cases[] = {
        {"44.1 kHz range", &stereo44, 10.5, 12.0, 24000},
        {"44.1 kHz whole file", &stereo44, std::nullopt, std::nullopt, 640000},
        {"44.1 kHz end past the file", &stereo44, 38.0, 100.0, 32000},
        {"44.1 kHz, exactly 30 s", &exact30, std::nullopt, std::nullopt, 480000},
        {"16 kHz mono range, read directly", &mono16, 1.0, 2.5, 24000},
        {"16 kHz mono whole file", &mono16, std::nullopt, std::nullopt, 640000},
        {"16 kHz stereo, mixed only", &stereo16, 1.0, 2.0, 16000},
        {"start at the end", &mono16, 40.0, std::nullopt, 0},
        {"start after end", &stereo44, 12.0, 10.0, 0},
    };
    for (const Case& c : cases) {
        // Both entry points have to give the same exact count, with no tolerance even where the
        // file is resampled.
        auto loaded = AudioProcessor::loadAudioFile(*c.path, ChannelMode::sumChannels(), c.start, c.end);
        ASSERT_TRUE(loaded.ok()) << c.name << ": " << loaded.error().message();
        EXPECT_EQ(loaded->size(), c.expected) << c.name;
        auto read = AudioProcessor::readAudioSamples(*c.path, ChannelMode::sumChannels(), c.start, c.end);
        ASSERT_TRUE(read.ok()) << c.name;
        EXPECT_EQ(read->size(), c.expected) << c.name;
    }
}

TEST_F(AudioLoading, ResampledAudioIsTheSameSignal)
{
    // One second is 440 whole periods of the 440 Hz sine, so the range starts at phase zero as
    // sineError() expects.
    auto samples = AudioProcessor::readAudioSamples(stereo44, ChannelMode::sumChannels(), 1.0, 3.0);
    ASSERT_TRUE(samples.ok());
    // Both channels carry the same sine: the sum is scaled back to one channel's level.
    EXPECT_LT(sineError(samples.value(), 440, 0.5f), 0.002f);
    auto stereo = AudioProcessor::readAudioSamples(stereo16, ChannelMode::sumChannels());
    ASSERT_TRUE(stereo.ok());
    // The channels add up to 0.75, and the sum is scaled back to the louder channel's peak: 0.75 *
    // (0.5 / 0.75) = 0.5.
    EXPECT_NEAR(stereo.value()[1000], 0.5f, 1e-6f);
}

TEST_F(AudioLoading, PiecesRunThroughOneResamplerWithoutSeamsOrLostTail)
{
    auto whole = AudioProcessor::loadAudioFile(stereo44, ChannelMode::sumChannels(), 0.0, 10.0);
    // Pieces of 0.1 s: per-piece converters would leave a seam every 1,600 output samples.
    auto pieces = AudioProcessor::loadAudioFile(stereo44, ChannelMode::sumChannels(), 0.0, 10.0, 4410);
    ASSERT_TRUE(whole.ok());
    ASSERT_TRUE(pieces.ok());
    // A tail left in the resampler would make a result shorter than 10 s * 16,000. These checks
    // are also fatal because the loop below indexes both buffers by the length of the first.
    ASSERT_EQ(whole->size(), 160000u);
    ASSERT_EQ(pieces->size(), 160000u);
    float worst = 0;
    for (std::size_t i = 0; i < whole->size(); ++i)
        worst = std::max(worst, std::fabs(whole.value()[i] - pieces.value()[i]));
    EXPECT_LT(worst, 1e-6f);
    EXPECT_LT(sineError(pieces.value(), 440, 0.5f), 0.002f);
}

TEST(Resampler, ABufferIsFedOnceThenEnded)
{
    struct Case {
        double rate;
        std::size_t frames;
        std::size_t expected;
    };
    // The expected size is frames * 16000 / rate: 1024 frames at 44.1 kHz give 371.5, listed as
    // 372. The check allows one sample either way for such rounding.
    const Case cases[] = {{48000, 1600, 533}, {44100, 1024, 372}, {22050, 22050, 16000}, {8000, 800, 1600}};
    for (const Case& c : cases) {
        std::vector<float> input(c.frames);
        for (std::size_t i = 0; i < c.frames; ++i)
            input[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 200 * i / c.rate));
        // The margin is cut to 40 for these short buffers. With the default of 200, the 372-sample
        // result would have no sample left to compare.
        auto output = Resampler::resampleBuffer(input, c.rate, 16000);
        ASSERT_TRUE(output.ok());
        EXPECT_NEAR(static_cast<double>(output->size()), static_cast<double>(c.expected), 1.0) << c.rate;
        // Repeated input would show up as a second copy of the sine, far from the expected values.
        EXPECT_LT(sineError(output.value(), 200, 0.5f, 40), 0.01f) << c.rate;
    }
}

TEST(ChannelMixer, Modes)
{
    // Two channels: left 0.5 throughout, right 0.25 throughout.
    std::vector<float> interleaved;
    for (int i = 0; i < 4; ++i) {
        interleaved.push_back(0.5f);
        // The right channel turns negative in the last frame, so the plain sums are 0.75, 0.75,
        // 0.75 and 0.25. One scale factor for the whole buffer then gives a different last value,
        // which scaling sample by sample would not.
        interleaved.push_back(i == 3 ? -0.25f : 0.25f);
    }
    struct Case {
        const char* name;
        ChannelMode mode;
        std::vector<float> expected;
        bool logsDefault;
    };
    // The summed cases scale by 0.5 / 0.75, the loudest single channel's peak over the peak of the
    // sum. Channel 1 taken twice sums to 0.5 and scales back to its own 0.25. Index lists with no
    // usable entry fall back to channel 0 and log it, while a bad single channel falls back
    // silently.
    const Case cases[] = {
        {"sum of all, scaled to the loudest peak", ChannelMode::sumChannels(), {0.5f, 0.5f, 0.5f, 0.5f / 0.75f * 0.25f}, false},
        {"empty list sums all", ChannelMode::sumChannels(std::vector<std::int64_t>{}), {0.5f, 0.5f, 0.5f, 0.5f / 0.75f * 0.25f}, false},
        {"one channel twice equals it", ChannelMode::sumChannels(std::vector<std::int64_t>{1, 1}), {0.25f, 0.25f, 0.25f, -0.25f}, false},
        {"no valid index takes channel 0", ChannelMode::sumChannels(std::vector<std::int64_t>{3, 7}), {0.5f, 0.5f, 0.5f, 0.5f}, true},
        {"specific channel", ChannelMode::specificChannel(1), {0.25f, 0.25f, 0.25f, -0.25f}, false},
        {"channel past the end takes 0", ChannelMode::specificChannel(5), {0.5f, 0.5f, 0.5f, 0.5f}, false},
        {"negative channel takes 0", ChannelMode::specificChannel(-1), {0.5f, 0.5f, 0.5f, 0.5f}, false},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case keeps one case's messages out of the next count.
        LogCapture log(Logging::LogLevel::debug);
        std::vector<float> mono;
        ChannelMixer::mixToMono(interleaved.data(), 4, 2, c.mode, mono);
        ASSERT_EQ(mono.size(), 4u) << c.name;
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(mono[i], c.expected[i], 1e-6f) << c.name << " sample " << i;
        EXPECT_EQ(log.messages().size(), c.logsDefault ? 1u : 0u) << c.name;
    }
    // Opposite channels cancel to a peak of zero. Dividing by that peak would give NaN, so exact
    // zeros are expected here.
    std::vector<float> cancelling{0.5f, -0.5f, 0.25f, -0.25f};
    std::vector<float> mono;
    ChannelMixer::mixToMono(cancelling.data(), 2, 2, ChannelMode::sumChannels(), mono);
    EXPECT_EQ(mono, (std::vector<float>{0.0f, 0.0f}));
}

TEST_F(AudioLoading, FailuresAreReadable)
{
    auto missing = AudioProcessor::readAudioSamples(files->path("nothing.wav"), ChannelMode::sumChannels());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), WhisperError(WhisperError::Kind::loadAudioFailed,
                                            "Resource path does not exist " + files->path("nothing.wav")));
    // The name ends in .wav but the content is plain text, so the failure has to come from
    // decoding and not from a missing file. Only the error kind and the file name in its message
    // are checked.
    std::string text = files->path("notes.wav");
    FILE* out = std::fopen(text.c_str(), "w");
    std::fputs("not audio at all", out);
    std::fclose(out);
    auto garbage = AudioProcessor::loadAudioFile(text, ChannelMode::sumChannels());
    ASSERT_FALSE(garbage.ok());
    EXPECT_EQ(garbage.error().kind(), WhisperError::Kind::loadAudioFailed);
    EXPECT_NE(garbage.error().message().find("notes.wav"), std::string::npos);
}

TEST_F(AudioLoading, OtherFormatsLoad)
{
    struct Case {
        const char* name;
        int format;
    };
    // Each file holds one second at 22,050 Hz, hence 16,000 samples. The error limit is looser
    // than for the plain WAV tests because Vorbis is lossy.
    const Case cases[] = {{"short.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}, {"short.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                          {"short.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16}};
    for (const Case& c : cases) {
        std::string path = files->write(c.name, 22050, 2, 22050, TestAudioFiles::sine(300, 22050), c.format);
        auto samples = AudioProcessor::readAudioSamples(path, ChannelMode::sumChannels());
        ASSERT_TRUE(samples.ok()) << c.name << ": " << samples.error().message();
        EXPECT_NEAR(static_cast<double>(samples->size()), 16000.0, 1.0) << c.name;
        EXPECT_LT(sineError(samples.value(), 300, 0.5f), 0.02f) << c.name;
    }
}

TEST_F(AudioLoading, Mp3Loads)
{
    std::string path = files->path("tone.mp3");
    // ffmpeg picks the MP3 encoder from the file extension. With -nostdin it does not read the
    // test program's input.
    auto made = ChildProcess::run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                   "sine=frequency=300:sample_rate=44100:duration=2", path});
    ASSERT_EQ(made.status, 0) << made.output;
    auto samples = AudioProcessor::readAudioSamples(path, ChannelMode::sumChannels());
    ASSERT_TRUE(samples.ok()) << samples.error().message();
    // Two seconds at 16 kHz. MP3 encoders add padding around the signal, which must not show up in
    // the length.
    EXPECT_NEAR(static_cast<double>(samples->size()), 32000.0, 1.0);
    // The generator's sine has an amplitude of 1/8; lossy coding keeps its level, not every sample.
    EXPECT_NEAR(AudioProcessor::rmsEnergy(samples.value()), 0.125f / std::sqrt(2.0f), 0.005f);
}

TEST_F(AudioLoading, ConcurrentReadsKeepThePathOrder)
{
    // The missing file sits in the middle to show that a failure keeps its own slot and does not
    // disturb the results on either side.
    std::vector<std::string> paths{mono16, files->path("missing.wav"), exact30};
    auto results = AudioProcessor::readAudioFilesConcurrently(paths, ChannelMode::sumChannels());
    ASSERT_EQ(results.size(), 3u);
    ASSERT_TRUE(results[0].ok());
    EXPECT_EQ(results[0]->size(), 640000u);
    ASSERT_FALSE(results[1].ok());
    EXPECT_EQ(results[1].error().message(), "Resource path does not exist " + paths[1]);
    ASSERT_TRUE(results[2].ok());
    EXPECT_EQ(results[2]->size(), 480000u);
}

TEST(AudioProcessor, FitToWindow)
{
    // Shorter input is filled up with zeros: sample 99 is the last real one and sample 100 the
    // first padded one.
    Samples hundred(100, 0.5f);
    auto padded = AudioProcessor::fitToWindow(hundred, 0, 480000);
    ASSERT_TRUE(padded);
    ASSERT_EQ(padded->size(), 480000u);
    EXPECT_EQ((*padded)[99], 0.5f);
    EXPECT_EQ((*padded)[100], 0.0f);

    // Each sample holds its own index, which a float stores exactly at this size. A window from
    // 10,000 therefore ends with 10,000 + 480,000 - 1 = 489,999.
    Samples ramp(500000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i);
    auto cut = AudioProcessor::fitToWindow(ramp, 10000, 480000);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->front(), 10000.0f);
    EXPECT_EQ(cut->back(), 489999.0f);

    // Only ten samples remain from 499,990, so indexes 0 to 9 are real and the rest is padding.
    auto tail = AudioProcessor::fitToWindow(ramp, 499990, 480000);
    ASSERT_TRUE(tail);
    EXPECT_EQ((*tail)[9], 499999.0f);
    EXPECT_EQ((*tail)[10], 0.0f);

    // A start equal to the length is already outside, since the last valid index is 99. Both
    // rejected calls log the same message, so it is expected twice.
    LogCapture log(Logging::LogLevel::error);
    EXPECT_FALSE(AudioProcessor::fitToWindow(hundred, 100, 480000));
    EXPECT_FALSE(AudioProcessor::fitToWindow(hundred, -1, 480000));
    EXPECT_EQ(log.messages(), std::vector<std::string>(2, "startIndex is outside the buffer size"));
}
