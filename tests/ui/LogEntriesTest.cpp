/*
 * Runs a table of small logs through LogEntries::errorLinesWithin, each with its own time of day
 * and window in minutes, and compares the lines kept, which come back without their stamps.
 */
#include "ui/shell/LogEntries.h"

#include <gtest/gtest.h>

// Which entries of the application's log the log viewer's second tab shows.
TEST(LogEntriesTest, KeepsFailureEntriesWithinTheWindow)
{
    struct Case {
        const char* name;
        const char* log;
        QTime now;
        int minutes;
        QStringList expected;
    };
    // At 10:10 with a window of 10 minutes, 10:00:00 is kept and 09:59:59 is dropped. Stamps carry
    // no date, so 23:58:00 seen at 00:03 counts as five minutes old.
    const Case cases[] = {
        {"only failures", "[10:00:00] ok\n[10:01:00] Failed to save context: x\n[10:02:00] ✅ Exported\n",
            QTime(10, 5), 10, {"Failed to save context: x"}},
        {"failure marks in any case", "[10:00:00] ERROR in decoder\n[10:00:01] Fault: model\n[10:00:02] ❌ nope\n",
            QTime(10, 1), 10, {"ERROR in decoder", "Fault: model", "❌ nope"}},
        {"the edge of the window counts", "[10:00:00] error at the edge\n[09:59:59] error just before\n",
            QTime(10, 10), 10, {"error at the edge"}},
        {"continuation lines belong to their entry", "[10:00:00] first\nerror in a later line\n\n[10:00:01] calm\n",
            QTime(10, 0, 5), 10, {"first", "error in a later line"}},
        {"stamps before midnight seen after it", "[23:58:00] error late\n", QTime(0, 3), 10, {"error late"}},
        {"lines before any stamp are ignored", "error without stamp\n[10:00:00] fine\n", QTime(10, 0), 10, {}},
        {"empty log", "", QTime(10, 0), 10, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogEntries::errorLinesWithin(QString::fromUtf8(c.log), c.now, c.minutes), c.expected) << c.name;
}
