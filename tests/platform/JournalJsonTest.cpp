/*
 * Passes single lines of journalctl output to messageLines and compares the display lines that
 * come back. Input without a usable message gives an empty list, not an error.
 */
#include "platform/JournalJson.h"

#include <gtest/gtest.h>

// journalctl's JSON output read as the lines the log view shows.
TEST(JournalJson, ReadsTheMessageOfEachEntryInItsEveryForm)
{
    struct Case {
        const char* name;
        const char* json;
        // One line for each non-empty line of the message, each with the entry's time in front if
        // it has one. The stamp ending in 61999999 is 61.999999 seconds past 10:00:00 and shows as
        // 10:01:01, so fractions are cut, not rounded. In the byte form, 195 and 169 together make
        // é and 10 splits the lines.
        QStringList expected;
    };
    // 1768471200000000 µs is 2026-01-15 10:00:00 UTC.
    const Case cases[] = {
        {"a string", R"({"__REALTIME_TIMESTAMP":"1768471200000000","PRIORITY":"3","MESSAGE":"Failed to save context: disk full"})",
            {"2026-01-15 10:00:00 Failed to save context: disk full"}},
        {"several lines, the empty ones left out",
            R"({"__REALTIME_TIMESTAMP":"1768471261999999","MESSAGE":"first\n\nsecond\r\n"})",
            {"2026-01-15 10:01:01 first", "2026-01-15 10:01:01 second"}},
        {"bytes of UTF-8", R"({"__REALTIME_TIMESTAMP":"1768471200000000","MESSAGE":[104,105,32,195,169,10,98]})",
            {"2026-01-15 10:00:00 hi é", "2026-01-15 10:00:00 b"}},
        {"bytes that are no UTF-8", R"({"MESSAGE":[255,65]})", {QString::fromUtf8("\xEF\xBF\xBD" "A")}},
        {"a value out of byte range", R"({"MESSAGE":[104,256]})", {}},
        {"a repeated field", R"({"MESSAGE":["one",[116,119,111]]})", {"one", "two"}},
        {"no time stamp", R"({"MESSAGE":"bare"})", {"bare"}},
        {"a time stamp that is no number", R"({"__REALTIME_TIMESTAMP":"soon","MESSAGE":"bare"})", {"bare"}},
        {"no message", R"({"__REALTIME_TIMESTAMP":"1768471200000000","PRIORITY":"3"})", {}},
        {"a message too large to show", R"({"MESSAGE":null})", {}},
        {"a number for a message", R"({"MESSAGE":42})", {}},
        {"an empty message", R"({"MESSAGE":""})", {}},
        {"cut-off JSON", R"({"MESSAGE":"half)", {}},
        {"not JSON", "-- No entries --", {}},
        {"an array, not an entry", "[1,2]", {}},
        {"an empty line", "", {}},
    };
    // A fixed UTC zone keeps the expected times independent of the machine's own zone.
    for (const Case& c : cases)
        EXPECT_EQ(JournalJson::messageLines(QByteArray(c.json), QTimeZone::utc()), c.expected) << c.name;
}
