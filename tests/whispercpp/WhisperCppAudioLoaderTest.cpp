/*
 * Checks the way from a WAV file to 16 kHz mono float samples. Files made by sox or put together
 * byte by byte go through loadAudioFile(), while the resampler is also fed directly to compare
 * block sizes. The tone and error tests need the sox program; the block tests build their own
 * input, with values simple enough to work out the expected samples by hand.
 */
#include "SpeechFixture.h"
#include "WavBytes.h"

#include "engines/whispercpp/WhisperCppAudioLoader.h"
#include "engines/whispercpp/WhisperCppResampler.h"
#include "engines/whispercpp/WhisperCppWavReader.h"
#include "model/WavHeader.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace WavBytes;

namespace {

// Sign changes per second of a sine tell its frequency: a wrong rate or a broken resampler moves it.
double estimatedFrequency(const std::vector<float>& samples)
{
    // A sine changes sign twice in each period, so one second at 1000 Hz has about 2000 changes,
    // and 2000 / 2 / 1 s gives 1000.
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    // The length in seconds assumes the loader's output rate: 16000 samples count as one second.
    // Samples left at 44100 Hz would count as 2.76 s and give about 363 Hz.
    return crossings / 2.0 / (double(samples.size()) / WhisperCppAudioLoader::sampleRate);
}

struct ToneCase {
    const char* name;
    QStringList format; // sox output options
    // One second of sound is 16000 samples at the output rate, whatever the rate of the file.
    size_t expectedSamples;
};

class WhisperCppAudioLoaderTones : public ::testing::TestWithParam<ToneCase> {};

TEST_P(WhisperCppAudioLoaderTones, gives16kHzMonoWithTheToneKept)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    // The format options stand before the output path, so sox applies them to the file it writes;
    // -n takes the place of an input file, and -R keeps its random numbers the same from run to
    // run.
    const QStringList arguments = QStringList{QStringLiteral("-R"), QStringLiteral("-n")} + GetParam().format
                                  + QStringList{path, QStringLiteral("synth"), QStringLiteral("1.0"),
                                                QStringLiteral("sine"), QStringLiteral("1000"), QStringLiteral("vol"),
                                                QStringLiteral("0.5")};
    ASSERT_FALSE(SpeechFixture::run(QStringLiteral("sox"), arguments));

    Result<std::vector<float>> samples = WhisperCppAudioLoader::loadAudioFile(path);
    ASSERT_TRUE(samples.ok()) << samples.error().description.toStdString();
    EXPECT_EQ(samples.value().size(), GetParam().expectedSamples);
    // 15 Hz leaves room for about 30 sign changes more or fewer in the one second.
    EXPECT_NEAR(estimatedFrequency(samples.value()), 1000.0, 15.0);
    const auto [low, high] = std::minmax_element(samples.value().begin(), samples.value().end());
    // The peaks show that each sample format is scaled to the same range. For the stereo file they
    // also show that the channels are averaged: their sum would reach 1.0.
    EXPECT_NEAR(*high, 0.5, 0.05);
    EXPECT_NEAR(*low, -0.5, 0.05);
}

// The rates cover no change, going down by whole and broken ratios (48000 / 16000 is 3, 44100 /
// 16000 is 2.75625) and going up from 8000. The names become part of the test names, where
// GoogleTest takes only letters, digits and underscores, each name once.
INSTANTIATE_TEST_SUITE_P(
    Formats, WhisperCppAudioLoaderTones,
    ::testing::Values(
        ToneCase{"float16kMonoReadAsIs", {"-r", "16000", "-c", "1", "-e", "floating-point", "-b", "32"}, 16000},
        ToneCase{"pcm16kMono", {"-r", "16000", "-c", "1", "-b", "16"}, 16000},
        ToneCase{"pcm44kStereo", {"-r", "44100", "-c", "2", "-b", "16"}, 16000},
        ToneCase{"pcm24bit48k", {"-r", "48000", "-c", "1", "-b", "24"}, 16000},
        ToneCase{"pcm8bit22k", {"-r", "22050", "-c", "1", "-b", "8", "-e", "unsigned-integer"}, 16000},
        ToneCase{"double8kUpsampled", {"-r", "8000", "-c", "1", "-e", "floating-point", "-b", "64"}, 16000}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(WhisperCppAudioLoader, reportsFilesItCannotRead)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.wav"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("just some words, not audio");
    file.close();
    const QString alaw = dir.filePath(QStringLiteral("alaw.wav"));
    // A-law audio sits in a proper WAV file, so the header is read and the refusal comes from the
    // loader, under its own domain.
    ASSERT_FALSE(SpeechFixture::run(QStringLiteral("sox"), {"-R", "-n", "-r", "8000", "-c", "1", "-e", "a-law", alaw,
                                                            "synth", "0.2", "sine", "440"}));

    const QString channels = dir.filePath(QStringLiteral("channels.wav"));
    QFile impossible(channels);
    ASSERT_TRUE(impossible.open(QIODevice::WriteOnly));
    // 65535 channels of 2 bytes make a frame of 131070 bytes, more than the 16-bit frame size
    // field of a WAV header can hold and more than the 4000 bytes of data here.
    impossible.write(riff(format(1, 65535, 16000, 16) + chunk("data", QByteArray(4000, '\1'))));
    impossible.close();

    const struct {
        QString path;
        QString domain;
        int code;
    } cases[] = {
        {dir.filePath(QStringLiteral("missing.wav")), QStringLiteral("WavHeader"), WavHeader::cannotOpen},
        {text, QStringLiteral("WavHeader"), WavHeader::notWav},
        {channels, QStringLiteral("WavHeader"), WavHeader::impossibleFormat},
        {alaw, QStringLiteral("WhisperCppAudioLoader"), 2002},
    };
    for (const auto& c : cases) {
        Result<std::vector<float>> samples = WhisperCppAudioLoader::loadAudioFile(c.path);
        ASSERT_FALSE(samples.ok()) << c.path.toStdString();
        EXPECT_EQ(samples.error().domain, c.domain);
        EXPECT_EQ(samples.error().code, c.code);
    }
    EXPECT_EQ(WhisperCppAudioLoader::loadAudioFile(alaw).error().description,
              QStringLiteral("Could not create audio converter"));
}

// However the input is cut into blocks, the output is the same, sample for sample.
TEST(WhisperCppResampler, givesTheSameSamplesWhateverTheBlocks)
{
    std::vector<float> input(100000);
    // A slow and a fast wave together. At 44100 Hz the fast one is 1.3 / 2π × 44100, about 9124
    // Hz, above the 8000 Hz that a 16 kHz output can carry, so the higher rates also test what
    // becomes of such sound.
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = float(std::sin(double(i) * 0.05) * 0.5 + std::sin(double(i) * 1.3) * 0.25);
    const auto resampleInBlocks = [&](int fromRate, size_t block) {
        // Rounded down: 100000 samples at 48000 Hz give 33333, at 44100 Hz 36281 and at 8000 Hz
        // 200000.
        const auto count = size_t(16000.0 / fromRate * double(input.size()));
        WhisperCppResampler resampler(fromRate, 16000, count);
        std::vector<float> output;
        // The last block is cut to what is left: with blocks of 4096, 24 full ones cover 98304
        // samples and the last holds 1696.
        for (size_t at = 0; at < input.size(); at += block)
            resampler.push(input.data() + at, std::min(block, input.size() - at), output);
        // Has to follow the last push(); the full count is expected only after it.
        resampler.finish(output);
        EXPECT_EQ(output.size(), count);
        return output;
    };
    for (int rate : {8000, 22050, 44100, 48000}) {
        SCOPED_TRACE(rate);
        const std::vector<float> whole = resampleInBlocks(rate, input.size());
        // Compared without a tolerance, so the arithmetic behind a sample must not depend on where
        // a block ends. Blocks of 1 and 7 put the borders in as many places as possible.
        for (size_t block : {size_t(1), size_t(7), size_t(4096), size_t(65536)})
            EXPECT_EQ(resampleInBlocks(rate, block), whole) << block;
    }
}

// A file of many blocks, cut off inside a frame, with a chunk after the samples: exactly its whole frames.
TEST(WhisperCppAudioLoader, readsLongFilesBlockByBlockUpToTheLastWholeFrame)
{
    QTemporaryDir dir;
    // Two full blocks and a short third, so reading crosses two block borders and ends inside a
    // block.
    const qint64 frames = WhisperCppWavReader::blockFrames * 2 + 123;
    QByteArray samples;
    // The left channel swings between -16384 and 16384 and the right one is silent: 16384 / 32768
    // is 0.5, and the mean with 0 is 0.25. Even frames are negative and odd ones positive.
    for (qint64 i = 0; i < frames; ++i)
        samples += le16(quint16(qint16(i % 2 ? 16384 : -16384))) + le16(0);
    // A stereo frame is 4 bytes. Cutting 3 leaves one byte of the last frame, which must be
    // dropped, hence frames - 1; the chunk header still states the full size.
    const struct {
        const char* name;
        QByteArray bytes;
        size_t expected;
    } cases[] = {
        {"stereo with a chunk after the data",
         riff(format(1, 2, 16000, 16) + chunk("data", samples) + chunk("LIST", "INFOISFT")), size_t(frames)},
        {"cut off inside a frame", riff(format(1, 2, 16000, 16) + chunk("data", samples.left(samples.size() - 3),
                                                                        quint32(samples.size()))),
         size_t(frames - 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("long.wav"));
        QFile file(path);
        // Both cases use one path, and the second file is shorter, so the first one's bytes must
        // not stay behind it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        Result<std::vector<float>> read = WhisperCppAudioLoader::loadAudioFile(path);
        ASSERT_TRUE(read.ok()) << read.error().description.toStdString();
        // An assertion, since the lines below read the first, second and last sample.
        ASSERT_EQ(read.value().size(), c.expected);
        EXPECT_EQ(read.value().front(), -0.25f);
        EXPECT_EQ(read.value()[1], 0.25f);
        // The last index is the count minus one, so an odd count ends on an even, negative frame.
        // Bytes of the LIST chunk taken for sound would show up here or in the count.
        EXPECT_EQ(read.value().back(), c.expected % 2 ? -0.25f : 0.25f);
    }
}

}
