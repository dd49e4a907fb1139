/*
 * Checks the texts and the waveform arithmetic of the recording sheets as plain functions of their
 * arguments, with no recorder, window or sound server.
 */
#include "ui/recording/RecordingTexts.h"
#include "ui/recording/WaveformBars.h"

#include <gtest/gtest.h>

TEST(RecordingSheetRulesTest, TheTimerShowsWholeSecondsWithUncappedHours)
{
    // Fractions are cut, not rounded: 3725.9 is 1 h, 2 min and 5 s. Below zero the timer stays at
    // zero.
    const std::pair<double, const char*> cases[] = {
        {0, "00:00:00"}, {59.99, "00:00:59"}, {3725.9, "01:02:05"}, {360000, "100:00:00"}, {-1, "00:00:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(RecordingTexts::timerText(seconds), text) << seconds;
    // Ten additions of 0.1 give slightly less than 1 in a double, so cutting alone would show
    // 00:00:00.
    double ticks = 0;
    for (int i = 0; i < 10; ++i)
        ticks += 0.1;
    EXPECT_EQ(RecordingTexts::timerText(ticks), "00:00:01") << "ten ticks of 0.1 s are a second";
}

TEST(RecordingSheetRulesTest, StatusAndCancelQuestionFollowTheRecorder)
{
    EXPECT_EQ(RecordingTexts::statusText(false, false), "Ready to record");
    EXPECT_EQ(RecordingTexts::statusText(true, false), "Recording in progress...");
    EXPECT_EQ(RecordingTexts::statusText(false, true), "Recording finished");
    const QString losing = "You have an ongoing or saved recording. Are you sure you want to cancel and lose it?";
    EXPECT_EQ(RecordingTexts::cancelMessage(true, false), losing);
    EXPECT_EQ(RecordingTexts::cancelMessage(false, true), losing);
    EXPECT_EQ(RecordingTexts::cancelMessage(false, false), "Are you sure you want to close this window?");
}

TEST(RecordingSheetRulesTest, TheWaveformShowsTheNewestLevelsThatFit)
{
    const QList<double> three{0.1, 0.2, 0.3};
    EXPECT_TRUE(WaveformBars::visibleLevels(three, 7.9).isEmpty());
    EXPECT_EQ(WaveformBars::visibleLevels(three, 320), three);
    QList<double> hundred;
    for (int i = 0; i < 100; ++i)
        hundred.append(i / 100.0);
    // A bar takes 8 units of width: 80 holds the last ten levels, 0.90 to 0.99, and 7.9 above
    // holds none.
    EXPECT_EQ(WaveformBars::visibleLevels(hundred, 80), hundred.mid(90));
    // Silence still draws a dot of 4, and full level takes half the height of 140.
    EXPECT_DOUBLE_EQ(WaveformBars::barHeight(0, 140), 4);
    EXPECT_DOUBLE_EQ(WaveformBars::barHeight(1, 140), 70);
}
