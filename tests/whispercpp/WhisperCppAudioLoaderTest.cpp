#include "SpeechFixture.h"

#include "engines/whispercpp/WhisperCppAudioLoader.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Sign changes per second of a sine tell its frequency: a wrong rate or a broken resampler moves it.
double estimatedFrequency(const std::vector<float>& samples)
{
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    return crossings / 2.0 / (double(samples.size()) / WhisperCppAudioLoader::sampleRate);
}

struct ToneCase {
    const char* name;
    QStringList format; // sox output options
    size_t expectedSamples;
};

class WhisperCppAudioLoaderTones : public ::testing::TestWithParam<ToneCase> {};

TEST_P(WhisperCppAudioLoaderTones, gives16kHzMonoWithTheToneKept)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    const QStringList arguments = QStringList{QStringLiteral("-n")} + GetParam().format
                                  + QStringList{path, QStringLiteral("synth"), QStringLiteral("1.0"),
                                                QStringLiteral("sine"), QStringLiteral("1000"), QStringLiteral("vol"),
                                                QStringLiteral("0.5")};
    ASSERT_FALSE(SpeechFixture::run(QStringLiteral("sox"), arguments));

    Result<std::vector<float>> samples = WhisperCppAudioLoader::loadAudioFile(path);
    ASSERT_TRUE(samples.ok()) << samples.error().description.toStdString();
    EXPECT_EQ(samples.value().size(), GetParam().expectedSamples);
    EXPECT_NEAR(estimatedFrequency(samples.value()), 1000.0, 15.0);
    const auto [low, high] = std::minmax_element(samples.value().begin(), samples.value().end());
    EXPECT_NEAR(*high, 0.5, 0.05);
    EXPECT_NEAR(*low, -0.5, 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WhisperCppAudioLoaderTones,
    ::testing::Values(
        ToneCase{"float16kMonoReadAsIs", {"-r", "16000", "-c", "1", "-e", "floating-point", "-b", "32"}, 16000},
        ToneCase{"pcm16kMono", {"-r", "16000", "-c", "1", "-b", "16"}, 16000},
        ToneCase{"pcm44kStereo", {"-r", "44100", "-c", "2", "-b", "16"}, 16000},
        ToneCase{"pcm24bit48k", {"-r", "48000", "-c", "1", "-b", "24"}, 16000},
        ToneCase{"pcm8bit22k", {"-r", "22050", "-c", "1", "-b", "8", "-e", "unsigned-integer"}, 16000},
        ToneCase{"double8kUpsampled", {"-r", "8000", "-c", "1", "-e", "floating-point", "-b", "64"}, 16000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WhisperCppAudioLoader, reportsFilesItCannotRead)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.wav"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("just some words, not audio");
    file.close();
    const QString alaw = dir.filePath(QStringLiteral("alaw.wav"));
    ASSERT_FALSE(SpeechFixture::run(QStringLiteral("sox"), {"-n", "-r", "8000", "-c", "1", "-e", "a-law", alaw,
                                                            "synth", "0.2", "sine", "440"}));

    const struct {
        QString path;
        QString domain;
        int code;
    } cases[] = {
        {dir.filePath(QStringLiteral("missing.wav")), QStringLiteral("WhisperCppWavReader"), 1},
        {text, QStringLiteral("WhisperCppWavReader"), 2},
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

}
