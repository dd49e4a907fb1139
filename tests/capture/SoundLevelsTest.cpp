/*
 * Checks the level values computed from captured samples: how a chunk is cut into slices, which
 * channel is measured, and how many values the history holds.
 */
#include "capture/AudioRecordingVM.h"
#include "capture/SoundLevels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(SoundLevelsTest, MicrophoneChunksGiveSixSlicesAndARemainder)
{
    struct Case {
        int frames;
        int expectedLevels;
    };
    // 1024 frames make six slices of 170, which cover 1020, and the last 4 frames give the seventh
    // level.
    for (Case c : {Case{1024, 7}, Case{3, 3}, Case{6, 6}, Case{0, 0}}) {
        std::vector<float> samples(size_t(c.frames) * 2, 0.25f);
        auto levels = AudioRecordingVM::chunkLevels(samples.data(), c.frames, 2);
        EXPECT_EQ(levels.size(), c.expectedLevels) << c.frames;
        for (double level : levels)
            EXPECT_NEAR(level, std::pow(0.25, 0.3), 1e-6);
    }
}

TEST(SoundLevelsTest, OnlyTheFirstChannelCounts)
{
    // Interleaved stereo: both frames are silent on the left and at full scale on the right.
    std::vector<float> samples{0.0f, 1.0f, 0.0f, 1.0f};
    EXPECT_EQ(AudioRecordingVM::chunkLevels(samples.data(), 2, 2), QList<double>({0.0, 0.0}));
}

TEST(SoundLevelsTest, HistoryKeepsTheNewestHundred)
{
    SoundLevels levels;
    for (int i = 0; i < 150; ++i)
        levels.append(i);
    ASSERT_EQ(levels.values().size(), 100);
    EXPECT_EQ(levels.values().first(), 50);
    EXPECT_EQ(levels.values().last(), 149);
}
