/*
 * Checks the two ways of retiming subtitles: adding seconds from a chosen cue onwards, and scaling
 * every time for another frame rate. Each test feeds the same two cues through the code, flattens
 * the result into a plain list of times and compares it with the expected list, so word times are
 * covered along with cue times. Requests that would give impossible cues must come back as an
 * error whose exact wording is checked.
 */
#include "QtPrinters.h"

#include "processing/SubtitleTimeShift.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Two cues with a word each; the second from 10 s.
QList<SubtitleCue> twoCues(double secondLength = 2)
{
    // The first word lies inside its cue while the second fills its cue, so a word time left
    // unshifted or unscaled shows up in either.
    return {SubtitleCue{1, 3, "First.", 0, {{" First.", 1.2, 2.8}}},
            SubtitleCue{10, 10 + secondLength, "Second.", 0, {{" Second.", 10, 10 + secondLength}}}};
}

// Every time of the cues and their words, in order.
QList<double> times(const QList<SubtitleCue>& cues)
{
    QList<double> result;
    for (const SubtitleCue& cue : cues) {
        // Cue times come before those of its words, so the two cues give eight numbers: 1, 3, 1.2,
        // 2.8, 10, 12, 10, 12. The expected lists rely on this order.
        result += {cue.start, cue.end};
        for (const SubtitleCue::Word& word : cue.words)
            result += {word.start, word.end};
    }
    return result;
}

void expectTimes(const QList<double>& actual, const QList<double>& expected, const char* name)
{
    // A differing size leaves this helper at once, which keeps the loop from indexing past the end
    // of expected.
    ASSERT_EQ(actual.size(), expected.size()) << name;
    for (qsizetype i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << name << ", time " << i;
}

TEST(SubtitleTimeShift, ShiftsEveryTimeOrThoseFromACue)
{
    struct Case {
        const char* name;
        qsizetype from;
        double seconds;
        QList<double> expected;
    };
    // Reaching 0 exactly is allowed. Starting at the second cue, -6.5 moves it from 10 to 3.5 s,
    // still after the first one's end at 3 s, and the first cue keeps its times.
    const Case cases[] = {
        {"all later", 0, 1.5, {2.5, 4.5, 2.7, 4.3, 11.5, 13.5, 11.5, 13.5}},
        {"all earlier, to the very start", 0, -1, {0, 2, 0.2, 1.8, 9, 11, 9, 11}},
        {"from the second on, earlier", 1, -6.5, {1, 3, 1.2, 2.8, 3.5, 5.5, 3.5, 5.5}},
        {"from the second on, later", 1, 0.25, {1, 3, 1.2, 2.8, 10.25, 12.25, 10.25, 12.25}},
    };
    for (const Case& c : cases) {
        const Result<QList<SubtitleCue>> shifted = SubtitleTimeShift::shift(twoCues(), c.from, c.seconds);
        ASSERT_TRUE(shifted.ok()) << c.name << ": " << shifted.error().description.toStdString();
        expectTimes(times(shifted.value()), c.expected, c.name);
        EXPECT_EQ(shifted.value()[1].text, "Second.");
    }
}

TEST(SubtitleTimeShift, RefusesAShiftBeforeTheStartOrOverTheCueBefore)
{
    struct Case {
        const char* name;
        qsizetype from;
        double seconds;
        QString reason;
    };
    // The first cue would start at 1 - 2 = -1 s; the second at 10 - 7.5 = 2.5 s, before the first
    // ends at 3 s. Index 2 is one past the last cue.
    const Case cases[] = {
        {"before the start", 0, -2, "Shifting by -2.000 s would move the cue at 00:01,000 before the start of the media."},
        {"over the cue before", 1, -7.5,
         "Shifting by -7.500 s would move the cue at 00:10,000 over the one before it, which ends at 00:03,000."},
        {"from no cue", 2, 1, "There is no cue to shift from."},
        {"by no number", 0, std::nan(""), "The shift is not a number of seconds."},
    };
    for (const Case& c : cases) {
        const Result<QList<SubtitleCue>> shifted = SubtitleTimeShift::shift(twoCues(), c.from, c.seconds);
        ASSERT_FALSE(shifted.ok()) << c.name;
        EXPECT_EQ(shifted.error().description, c.reason) << c.name;
    }
}

TEST(SubtitleTimeShift, ChangesTheFrameRateByScalingEveryTime)
{
    struct Case {
        double from;
        double to;
        double factor;
    };
    // The factor is the old rate divided by the new one. 23.976 and 29.97 stand for the exact
    // 24000/1001 and 30000/1001: the rounded 23.976 / 25 would be off by about 1e-6 per second,
    // far beyond the 1e-9 tolerance.
    const Case cases[] = {
        {23.976, 25, 24000.0 / 1001 / 25},
        {25, 23.976, 25 / (24000.0 / 1001)},
        {25, 24, 25.0 / 24},
        {30, 29.97, 1.001},
        {24, 30, 0.8},
        {25, 25, 1},
    };
    const QList<double> before = times(twoCues());
    for (const Case& c : cases) {
        const Result<QList<SubtitleCue>> changed = SubtitleTimeShift::changeFrameRate(twoCues(), c.from, c.to);
        ASSERT_TRUE(changed.ok()) << c.from << " to " << c.to;
        QList<double> expected;
        for (const double time : before)
            expected.append(time * c.factor);
        expectTimes(times(changed.value()), expected, "scaled");
    }
}

TEST(SubtitleTimeShift, RefusesARateChangeThatLeavesACueShorterThanAFrame)
{
    // Going from 24 to 30 fps scales by 0.8, so 0.03 s becomes 0.024 s, below the frame length of
    // 1/30 s, and the start moves from 10 to 8 s. The message names the new start.
    const Result<QList<SubtitleCue>> tooShort = SubtitleTimeShift::changeFrameRate(twoCues(0.03), 24, 30);
    ASSERT_FALSE(tooShort.ok());
    EXPECT_EQ(tooShort.error().description,
              "At 30 fps the cue at 00:08,000 would last 0.024 s, shorter than a frame (0.033 s).");
    EXPECT_TRUE(SubtitleTimeShift::changeFrameRate(twoCues(0.05), 24, 30).ok()) << "0.04 s is more than a frame";

    const Result<QList<SubtitleCue>> unknown = SubtitleTimeShift::changeFrameRate(twoCues(), 25, 23.5);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().description, "23.5 fps is not a frame rate offered: choose 23.976, 24, 25, 29.97 or 30.");
}

} // namespace
