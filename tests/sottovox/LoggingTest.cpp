/*
 * Checks that the shared logger filters messages by level, passes text through unchanged and
 * forwards signposts, then covers WhisperError and the compression ratios of TextUtilities. The
 * logger is one object for the whole process, so a test that looks at messages holds a LogCapture,
 * which installs a level and a callback and resets both when it is destroyed. Messages have to be
 * read while that capture is alive. The trace sink is not part of the capture, so the signpost
 * test installs and removes it itself.
 */
#include "LogCapture.h"
#include "sottovox/Logging.h"
#include "sottovox/TextUtilities.h"
#include "sottovox/WhisperError.h"

#include <gtest/gtest.h>
#include <regex>

using namespace sottovox;

TEST(Logging, LevelsDecideWhatIsEmitted)
{
    using Level = Logging::LogLevel;
    struct Case {
        Level level;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {Level::debug, {"d", "i", "e"}},
        {Level::info, {"i", "e"}},
        {Level::error, {"e"}},
        {Level::none, {}},
    };
    for (const Case& c : cases) {
        // A new capture for each case starts with no messages, and its destructor clears the
        // callback before the next case sets its own.
        LogCapture log(c.level);
        Logging::debug("d");
        Logging::info("i");
        Logging::error("e");
        EXPECT_EQ(log.messages(), c.expected) << static_cast<int>(c.level);
    }
    // Holds whichever case ran last, because the capture's destructor sets the level to none.
    EXPECT_EQ(Logging::shared().logLevel(), Level::none);
    // Raw value 2 is info; 0 and 5 lie outside the levels and give no level instead of the nearest
    // one.
    EXPECT_EQ(Logging::logLevelFromRawValue(2), Level::info);
    EXPECT_FALSE(Logging::logLevelFromRawValue(0));
    EXPECT_FALSE(Logging::logLevelFromRawValue(5));
}

TEST(Logging, MessagesAreTextNotFormats)
{
    LogCapture log(Logging::LogLevel::debug);
    // Were this text used as a printf format, %s and %n would look for arguments nobody passed.
    Logging::error("100% done %s %n");
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"100% done %s %n"}));
}

TEST(Logging, MemoryReportUsesTheResidentSize)
{
    LogCapture log(Logging::LogLevel::debug);
    Logging::reportMemoryUsage("After loadAudio function");
    ASSERT_EQ(log.messages().size(), 1u);
    // A named copy, since match[1] points into this string and messages() returns a temporary.
    const std::string message = log.messages()[0];
    std::smatch match;
    ASSERT_TRUE(std::regex_match(message, match, std::regex("After loadAudio function - Memory usage: (\\d+) MB")));
    EXPECT_GT(std::stoull(match[1]), 0u);
    // The size is measured again here, so one megabyte of slack covers a small drop since the
    // report.
    EXPECT_LE(std::stoull(match[1]), Logging::memoryUsageMegabytes() + 1);
}

TEST(Logging, SignpostsReachTheTraceSinkOnlyWhenOneIsInstalled)
{
    // Keeps the calls as text in the order they arrive, leaving out the ids so that the expected
    // list does not depend on them.
    struct Recorder : TraceSink {
        std::vector<std::string> events;
        void beginInterval(std::string_view category, std::string_view name, std::uint64_t) override
        {
            events.push_back("begin " + std::string(category) + " " + std::string(name));
        }
        void endInterval(std::string_view, std::string_view name, std::uint64_t, std::string_view message) override
        {
            events.push_back("end " + std::string(name) + " " + std::string(message));
        }
    };
    auto& signposter = Logging::transcribeTaskSignposter();
    // This interval is over before a sink is installed, so it must be missing from the events
    // compared below.
    auto unseen = Logging::beginSignpost("Decode", signposter);
    Logging::endSignpost("Decode", unseen, signposter);

    auto recorder = std::make_shared<Recorder>();
    Logging::shared().setTraceSink(recorder);
    auto state = Logging::beginSignpost("Decode", signposter);
    Logging::endSignpost("Decode", state, signposter);
    // A second end on the same state still reaches the sink, with an error message where the first
    // end had an empty one.
    Logging::endSignpost("Decode", state, signposter);
    Logging::shared().setTraceSink(nullptr);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"begin TranscribeTask Decode", "end Decode ",
                                                           "end Decode [Error] Interval already ended"}));
}

TEST(WhisperError, DescriptionLogsTheMessageEachTime)
{
    WhisperError error(WhisperError::Kind::loadAudioFailed, "Resource path does not exist /nowhere.wav");
    {
        // The block ends this capture before the second one starts; its reset to none would
        // otherwise undo the error level.
        LogCapture log(Logging::LogLevel::none);
        EXPECT_EQ(error.errorDescription(), "Resource path does not exist /nowhere.wav");
        EXPECT_TRUE(log.messages().empty());
    }
    LogCapture log(Logging::LogLevel::error);
    error.errorDescription();
    error.errorDescription();
    EXPECT_EQ(log.messages(), std::vector<std::string>(2, "Resource path does not exist /nowhere.wav"));
}

TEST(WhisperError, EqualityNeedsTheSameKindAndText)
{
    using Kind = WhisperError::Kind;
    WhisperError tokenizer(Kind::tokenizerUnavailable, "Tokenizer is unavailable");
    EXPECT_EQ(tokenizer, WhisperError(Kind::tokenizerUnavailable, "Tokenizer is unavailable"));
    EXPECT_NE(tokenizer, WhisperError(Kind::tokenizerUnavailable, "Tokenizer is unavailable."));
    EXPECT_NE(tokenizer, WhisperError(Kind::modelsUnavailable, "Tokenizer is unavailable"));
}

TEST(TextUtilities, CompressionRatio)
{
    std::vector<std::int64_t> repeated(100, 50363);
    std::vector<std::int64_t> distinct;
    // 7919 and 51864 share no factor, so the hundred ids all differ; i = 7 gives 55433 % 51864 =
    // 3569.
    for (std::int64_t i = 0; i < 100; ++i)
        distinct.push_back((i * 7919) % 51864);
    float repeatedRatio = TextUtilities::tokenCompressionRatio(repeated);
    EXPECT_GT(repeatedRatio, 2.4f);
    EXPECT_GT(repeatedRatio, TextUtilities::tokenCompressionRatio(distinct));
    // 400 bytes of one repeated 4-byte pattern deflate to a handful of bytes.
    EXPECT_GT(repeatedRatio, 20.0f);
    EXPECT_LT(TextUtilities::tokenCompressionRatio(distinct), 1.5f);
    // An empty try compresses to the 2-byte empty stream: ratio 0, which never forces a retry.
    EXPECT_EQ(TextUtilities::tokenCompressionRatio({}), 0.0f);

    // Empty text gives infinity, while an empty token list gives 0, so the two ratios cannot share
    // one rule for empty input.
    EXPECT_EQ(TextUtilities::textCompressionRatio(""), std::numeric_limits<float>::infinity());
    std::string looping;
    for (int i = 0; i < 40; ++i)
        looping += "Thank you. ";
    EXPECT_GT(TextUtilities::textCompressionRatio(looping), 2.4f);
    EXPECT_LT(TextUtilities::textCompressionRatio("The quick brown fox jumps over the lazy dog."), 2.4f);
}

TEST(TextUtilities, MalformedTextCountsAsUncompressible)
{
    LogCapture log(Logging::LogLevel::debug);
    // The bytes ff and fe never occur in UTF-8, so this text cannot be decoded.
    EXPECT_EQ(TextUtilities::textCompressionRatio("ab\xff\xfe"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(log.messages(), std::vector<std::string>{"String encoding error"});
}
