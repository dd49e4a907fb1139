/*
 * Checks the text that durations, dates and segment times are shown as. Each test runs a table of
 * inputs and expected strings through one formatter and prints the input when a row fails. Dates
 * are judged against a moment passed in as now, so the results do not depend on the day the tests
 * run.
 */
#include "model/TimeUtils.h"

#include <gtest/gtest.h>

#include <limits>

TEST(TimeUtils, FormatDuration)
{
    struct Case {
        float seconds;
        const char* expected;
    };
    // Fractions are cut off, not rounded, so 3599.99 stays at 59:59. Hours appear from 3600 on and
    // take no leading zero.
    const Case cases[] = {
        {0, "00:00"},
        {59.9f, "00:59"},
        {61, "01:01"},
        {3599, "59:59"},
        {3599.99f, "59:59"},
        {3600, "1:00:00"},
        {3661.5f, "1:01:01"},
        {36000, "10:00:00"},
        {360000, "100:00:00"},
        {std::numeric_limits<float>::infinity(), "00:00"},
        {-std::numeric_limits<float>::infinity(), "00:00"},
        {std::numeric_limits<float>::quiet_NaN(), "00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeUtils::formatDuration(c.seconds), c.expected) << c.seconds;
}

TEST(TimeUtils, FormatDateNamesTodayAndYesterdayInLocalTime)
{
    const QDateTime now(QDate(2026, 3, 10), QTime(0, 30));
    struct Case {
        QDateTime date;
        const char* expected;
    };
    // Days are compared by calendar date, not by hours passed: 23:59 on the 10th lies after now
    // and is still Today, while 23:59 on the 8th, barely a day before now, gets the full date. The
    // UTC row is the same instant as the row above it.
    const Case cases[] = {
        {QDateTime(QDate(2026, 3, 10), QTime(0, 0)), "Today 00:00"},
        {QDateTime(QDate(2026, 3, 10), QTime(23, 59)), "Today 23:59"},
        {QDateTime(QDate(2026, 3, 9), QTime(9, 5)), "Yesterday 09:05"},
        {QDateTime(QDate(2026, 3, 9), QTime(9, 5)).toUTC(), "Yesterday 09:05"},
        {QDateTime(QDate(2026, 3, 8), QTime(23, 59)), "2026-03-08 23:59"},
        {QDateTime(QDate(2026, 3, 11), QTime(8, 0)), "2026-03-11 08:00"},
        {QDateTime(QDate(2025, 3, 9), QTime(9, 5)), "2025-03-09 09:05"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeUtils::formatDate(c.date, now), c.expected) << c.date.toString(Qt::ISODate).toStdString();

    // Yesterday across a year boundary.
    EXPECT_EQ(TimeUtils::formatDate(QDateTime(QDate(2025, 12, 31), QTime(18, 45)), QDateTime(QDate(2026, 1, 1), QTime(8, 0))),
              "Yesterday 18:45");
}

TEST(TimeUtils, FormatSegmentTime)
{
    struct Case {
        bool hundredths;
        float seconds;
        const char* expected;
    };
    // Hundredths round, so 0.125 gives .13, but they do not carry into the seconds: 1.999 stays at
    // 01.99. Hours are padded to two digits here, unlike in formatDuration.
    const Case cases[] = {
        {true, 61.25f, "01:01.25"},
        {false, 61.25f, "01:01"},
        {false, 3661, "01:01:01"},
        {true, 3661.5f, "01:01:01.50"},
        {false, 3599.9f, "59:59"},
        {true, 1.999f, "00:01.99"},
        {true, 0.004f, "00:00.00"},
        {true, 0.125f, "00:00.13"},
        {false, 360000, "100:00:00"},
        // Outside what a segment can hold: shown as the start rather than as garbage.
        {true, -1.5f, "00:00.00"},
        {false, std::numeric_limits<float>::quiet_NaN(), "00:00"},
        {true, std::numeric_limits<float>::infinity(), "00:00.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatSegmentTime(c.hundredths, c.seconds), c.expected) << c.seconds << " " << c.hundredths;
}
