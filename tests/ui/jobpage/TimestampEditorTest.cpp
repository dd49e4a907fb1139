// The inline time editor: parts of a time, steps by the selected part, and the neighbours' bounds.
#include "ui/jobpage/TimestampEditor.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// The hundredths are cut off, not rounded: 59.994 and 59.996 both give "99". The hours can grow
// past two digits, so 360000.5 s shows "100" hours, while values too large to split, like the
// largest float, show dashes just as NaN and infinity do.
TEST(TimestampEditorTest, PartsOfATime)
{
    // 3725.37 s is 3600 + 120 + 5.37, hence "01", "02", "05", "37".
    const struct {
        float seconds;
        QStringList parts;
    } cases[] = {
        {3725.37f, {"01", "02", "05", "37"}},
        {59.994f, {"00", "00", "59", "99"}},
        // Rounding alone would show "100" here.
        {59.996f, {"00", "00", "59", "99"}},
        {0.0f, {"00", "00", "00", "00"}},
        {360000.5f, {"100", "00", "00", "50"}},
        {std::numeric_limits<float>::quiet_NaN(), {"--", "--", "--", "--"}},
        {std::numeric_limits<float>::infinity(), {"--", "--", "--", "--"}},
        {std::numeric_limits<float>::max(), {"--", "--", "--", "--"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimestampEditor::partTexts(c.seconds), c.parts) << c.seconds;
}

TEST(TimestampEditorTest, SelectedPartSetsTheStep)
{
    TimestampEditor editor;
    editor.setStartTime(12.34f);
    editor.setEndTime(20.0f);
    QList<float> edited;
    QObject::connect(&editor, &TimestampEditor::startEdited, [&](float value) { edited.append(value); });
    // No part has been focused yet, so the step is a hundredth: 12.34 becomes 12.35.
    editor.stepStart(1);
    EXPECT_EQ(editor.startParts(), (QStringList{"00", "00", "12", "35"}));
    // Minute and hour move the time by one second here, the same as second does: 12.35 + 3 × 1 =
    // 15.35.
    for (const char* field : {"second", "minute", "hour"}) {
        editor.setFocusedFieldStart(field);
        editor.stepStart(1);
    }
    EXPECT_NEAR(editor.startTime(), 15.35f, 1e-4);
    // One signal for each of the four steps; the setters ran before the connection and are not
    // counted.
    EXPECT_EQ(edited.size(), 4);
    EXPECT_EQ(edited.last(), editor.startTime());
}

TEST(TimestampEditorTest, StepsStayInsideTheNeighboursBounds)
{
    TimestampEditor editor;
    editor.setMinStart(2.0f);
    editor.setMaxEnd(9.0f);
    editor.setStartTime(4.99f);
    editor.setEndTime(5.0f);
    // The first step reaches 5.00, the segment's own end, and the other two change nothing.
    for (int i = 0; i < 3; ++i)
        editor.stepStart(1);
    EXPECT_FLOAT_EQ(editor.startTime(), 5.0f);
    editor.setFocusedFieldStart("second");
    // 5, 4, 3, 2: after three steps the lower bound holds the time, and two steps are left over.
    for (int i = 0; i < 5; ++i)
        editor.stepStart(-1);
    EXPECT_FLOAT_EQ(editor.startTime(), 2.0f);
    editor.setFocusedFieldEnd("second");
    // Four steps reach the upper bound of 9; the other five must not pass it.
    for (int i = 0; i < 9; ++i)
        editor.stepEnd(1);
    EXPECT_FLOAT_EQ(editor.endTime(), 9.0f);
    // Seven steps bring the end from 9 down to the start at 2. The end may meet the start but not
    // cross it.
    for (int i = 0; i < 20; ++i)
        editor.stepEnd(-1);
    EXPECT_FLOAT_EQ(editor.endTime(), editor.startTime());
}

TEST(TimestampEditorTest, FirstSegmentStopsAtZeroAndLastHasNoPracticalEnd)
{
    TimestampEditor editor;
    editor.setStartTime(0.01f);
    editor.setEndTime(1.0f);
    // The first step gives 0.00, and the second must not make the time negative, though no lower
    // bound was set.
    editor.stepStart(-1);
    editor.stepStart(-1);
    EXPECT_FLOAT_EQ(editor.startTime(), 0.0f);
    editor.setFocusedFieldEnd("hour");
    // No upper bound was set either, so the end is free to move from 1 to 2.
    editor.stepEnd(1);
    EXPECT_FLOAT_EQ(editor.endTime(), 2.0f);
}

// Overlapping neighbours can hand bounds the time lies outside of: a click moves it towards the bounds,
// never further out, and it stays where the bounds come closest.
TEST(TimestampEditorTest, ContradictoryBoundsNeitherJumpNorStop)
{
    TimestampEditor editor;
    // The lower bound of 6 lies above the segment's end of 5, so no start time can satisfy both.
    editor.setMinStart(6.0f);
    editor.setStartTime(4.0f);
    editor.setEndTime(5.0f);
    editor.setFocusedFieldStart("second");
    editor.stepStart(1);
    EXPECT_FLOAT_EQ(editor.startTime(), 5.0f);
    // A step back to 4 would lead away from the lower bound, so the time stays at 5.
    editor.stepStart(-1);
    EXPECT_FLOAT_EQ(editor.startTime(), 5.0f);
    editor.setStartTime(std::numeric_limits<float>::quiet_NaN());
    // A step cannot turn NaN into a time: it stays NaN instead of snapping to a bound.
    editor.stepStart(1);
    EXPECT_TRUE(std::isnan(editor.startTime()));
}

} // namespace
