/*
 * Checks the logger's text handling, its level conversions and its subsystem names. The debug
 * switch and the default subsystem are shared by the whole process, so the tests put them back.
 */
#include "LogRecorder.h"

#include <gtest/gtest.h>

using namespace marlowave;

TEST(AppLogger, MessagesAreWrittenVerbatimAndDebugIsOffByDefault)
{
    {
        LogRecorder recorder;
        // Has to follow the recorder, whose constructor turns debug on.
        AppLogger::setDebugEnabled(false);
        AppLogger logger("Test");
        logger.debug("hidden");
        // Percent signs must come through untouched, which would fail if the message were used as
        // a format string.
        logger.warning("100% done, %s %n %d");
        ASSERT_EQ(recorder.messages().size(), 1u);
        EXPECT_EQ(recorder.messages()[0], "100% done, %s %n %d");
        EXPECT_EQ(recorder.records()[0].subsystem, "com.kestrelin");
        EXPECT_EQ(recorder.records()[0].category, "Test");
    }
    EXPECT_FALSE(AppLogger::isEnabled(AppLogger::Level::debug));
}

TEST(AppLogger, LevelsAndRecordTypes)
{
    EXPECT_EQ(AppLogger::levelFromRawValue(0), AppLogger::Level::debug);
    EXPECT_EQ(AppLogger::levelFromRawValue(5), AppLogger::Level::fault);
    // Raw values run from 0 to 5, so the neighbours on both sides give nothing.
    EXPECT_EQ(AppLogger::levelFromRawValue(6), std::nullopt);
    EXPECT_EQ(AppLogger::levelFromRawValue(-1), std::nullopt);
    EXPECT_STREQ(AppLogger::recordType(AppLogger::Level::warning), "error");
    EXPECT_STREQ(AppLogger::recordType(AppLogger::Level::error), "error");
    EXPECT_STREQ(AppLogger::recordType(AppLogger::Level::notice), "default");
}

TEST(AppLogger, DefaultSubsystemIsReadWhenALoggerIsMade)
{
    AppLogger before("Before");
    AppLogger::setDefaultSubsystem("com.other");
    AppLogger after("After");
    // Restored for later tests. It also shows that the logger made before keeps the name it read.
    AppLogger::setDefaultSubsystem("com.kestrelin");
    EXPECT_EQ(before.subsystem(), "com.kestrelin");
    EXPECT_EQ(after.subsystem(), "com.other");
    EXPECT_EQ(AppLogger("com.marlowave.tts", "EspeakG2P").subsystem(), "com.marlowave.tts");
}
