/*
 * Runs the audio probe as a separate program and checks its exit status and printed text. One test
 * synthesises speech, resamples it and compares the printed sample count with the frame count that
 * libsndfile reads from the same file. The other feeds it bad input.
 */
#include "ChildProcess.h"
#include "TestAudioFiles.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <regex>
#include <sndfile.h>

namespace {

ChildProcess::Run run(std::vector<std::string> arguments)
{
    return ChildProcess::run(std::move(arguments));
}

// Returns -1 and leaves rate untouched when the file cannot be opened.
long framesOf(const std::string& path, int& rate)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return -1;
    sf_close(file);
    rate = info.samplerate;
    return static_cast<long>(info.frames);
}

// Returns -1 when no count was printed, which cannot be mistaken for a real one.
long probedCount(const std::string& output)
{
    std::smatch match;
    if (!std::regex_search(output, match, std::regex("samples: (\\d+)")))
        return -1;
    return std::stol(match[1]);
}

} // namespace

TEST(AudioProbeTool, CountsSpeechResampledFrom22kHz)
{
    TestAudioFiles files;
    std::string spoken = files.path("spoken.wav");
    std::string resampled = files.path("spoken22.wav");
    ASSERT_EQ(run({"flite", "-t", "The probe counts every sample of this sentence.", "-o", spoken}).status, 0);
    ASSERT_EQ(run({"sox", "-R", spoken, "-r", "22050", resampled}).status, 0);
    int rate = 0;
    long frames = framesOf(resampled, rate);
    ASSERT_EQ(rate, 22050);
    ASSERT_GT(frames, 22050);

    auto whole = run({SOTTOVOX_AUDIO_PROBE, resampled});
    ASSERT_EQ(whole.status, 0) << whole.output;
    // Each source frame becomes 16000 / 22050 of an output sample.
    EXPECT_NEAR(probedCount(whole.output), frames * 16000.0 / 22050.0, 1.0) << whole.output;

    auto range = run({SOTTOVOX_AUDIO_PROBE, resampled, "--start", "0.5", "--end", "1.25"});
    ASSERT_EQ(range.status, 0) << range.output;
    // From 0.5 to 1.25 s is 0.75 s, or 12,000 samples.
    EXPECT_NEAR(probedCount(range.output), 12000, 1.0) << range.output;
    EXPECT_NE(range.output.find("duration: 0.750"), std::string::npos) << range.output;
}

TEST(AudioProbeTool, ReportsBadInput)
{
    auto missing = run({SOTTOVOX_AUDIO_PROBE, "/nowhere/x.wav"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("Resource path does not exist /nowhere/x.wav"), std::string::npos);
    // Status 2 marks wrong usage, here no path or a start that is not a number. A file that cannot
    // be loaded gives 1.
    EXPECT_EQ(run({SOTTOVOX_AUDIO_PROBE}).status, 2);
    EXPECT_EQ(run({SOTTOVOX_AUDIO_PROBE, "x.wav", "--start", "soon"}).status, 2);
}
