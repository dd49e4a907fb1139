/*
 * Pins down the timing report to the exact column, along with the JSON form of the timings, the
 * log level of the report and the state descriptions. A report is split by lines() and its entries
 * are addressed by index, so a line added to or moved within the report shifts the expectations
 * after it.
 */
#include "LogCapture.h"
#include "sottovox/TranscriptionResult.h"
#include "sottovox/TranscriptionState.h"
#include "sottovox/TranscriptionTimings.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace sottovox;

namespace {

// A closing newline yields no extra empty entry, so it does not count towards the expected 31
// lines.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        out.push_back(line);
    return out;
}

} // namespace

TEST(Logging, FormatTiming)
{
    struct Case {
        double seconds, runs, total;
        const char* expected;
    };
    // The share is 0.5 s = 500 ms of 2000 ms, or 25%. Zero or NaN runs give 0.00 per run, but a
    // zero total is really divided by: 500 / 0 prints inf and 0 / 0 prints -nan. The minus sign
    // depends on the platform, as x86 sets the sign bit of the NaN it produces for 0 / 0.
    const Case cases[] = {
        {0.5, 4, 2000, "  500.00 ms /      4 runs (  125.00 ms/run) 25.00%"},
        {0.5, 0, 2000, "  500.00 ms /      0 runs (    0.00 ms/run) 25.00%"},
        {0.5, std::nan(""), 2000, "  500.00 ms /    nan runs (    0.00 ms/run) 25.00%"},
        {0.5, 1, 0, "  500.00 ms /      1 runs (  500.00 ms/run)   inf%"},
        {0, 1, 0, "    0.00 ms /      1 runs (    0.00 ms/run)  -nan%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Logging::formatTiming(c.seconds, c.runs, c.total), c.expected);
}

TEST(TranscriptionTimings, DefaultsRoundTripThroughJson)
{
    TranscriptionTimings defaults;
    Json encoded = defaults.encode();
    EXPECT_EQ(encoded.size(), 34u);
    // Keys keep the order in which they were added; sorted keys would put "inputAudioSeconds"
    // ahead of this one.
    EXPECT_EQ(encoded.begin().key(), "pipelineStart");
    // The greatest double is written with enough digits to be read back exactly, which the round
    // trip below relies on.
    EXPECT_EQ(encoded["pipelineStart"].dump(), "1.7976931348623157e+308");
    EXPECT_EQ(encoded["inputAudioSeconds"].dump(), "0.001");
    auto decoded = TranscriptionTimings::fromJson(Json::parse(encoded.dump()));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->pipelineStart, std::numeric_limits<double>::max());
    EXPECT_EQ(decoded->inputAudioSeconds, 0.001);

    for (const char* missing : {"pipelineStart", "fullPipeline", "totalKVUpdateRuns"}) {
        // Working on a fresh copy means just one key is missing per pass. The unknown "extra" key
        // must not change the kind of error.
        Json broken = encoded;
        broken.erase(missing);
        broken["extra"] = 1;
        auto failed = TranscriptionTimings::fromJson(broken);
        ASSERT_FALSE(failed.ok()) << missing;
        EXPECT_EQ(failed.error().kind, JsonError::Kind::keyNotFound);
    }
}

TEST(TranscriptionTimings, ReportLines)
{
    TranscriptionTimings t;
    t.pipelineStart = 100;
    t.firstTokenTime = 100.25;
    t.inputAudioSeconds = 10;
    t.audioLoading = 0.1;
    t.decodingLoop = 1.5;
    t.fullPipeline = 2;
    t.decodingPredictions = 0.8;
    t.totalDecodingLoops = 100;
    t.decodingWindowing = 0.3;
    t.decodingWordTimestamps = 0.1;
    t.totalDecodingWindows = 2;
    t.totalAudioProcessingRuns = 2;
    t.totalDecodingFallbacks = 2;
    t.modelLoading = 1.234;
    auto report = lines(t.report(42));
    ASSERT_EQ(report.size(), 31u);
    // The pipeline takes 2 s, so 100 ms of loading is 5%. Windowing leaves out word timestamps:
    // 0.3 - 0.1 s = 200 ms, or 100 ms for each of 2 windows. The first token comes at 100.25 - 100
    // = 0.25 s. The token rate is 100 decoding loops / 2 s = 50, not based on the 42 tokens passed
    // in. The two factors are 2 / 10 and 10 / 2.
    const std::pair<std::size_t, const char*> expected[] = {
        {0, "---- Transcription Timings ----"},
        {1, "Audio Load:            100.00 ms /      1 runs (  100.00 ms/run)  5.00%"},
        {7, "Decoding:              800.00 ms /    100 runs (    8.00 ms/run) 40.00%"},
        {13, "- Windowing:           200.00 ms /      2 runs (  100.00 ms/run) 10.00%"},
        {16, "-------------------------------"},
        {17, "Model Load Time:               1.23 seconds"},
        {23, "- Decoding Loop (Avg/window):  0.75 seconds"},
        {24, "- Audio Windows:               2.00"},
        {25, "Time to first token:           0.25 seconds"},
        {26, "Total Tokens:                  42"},
        {27, "Tokens per Second:             50.00 tok/s"},
        {28, "Real Time Factor:              0.200"},
        {29, "Speed Factor:                  5.000"},
        {30, "Fallbacks:                     2.0"},
    };
    for (const auto& [index, line] : expected)
        EXPECT_EQ(report[index], line) << "line " << index + 1;
    EXPECT_DOUBLE_EQ(t.speedFactor(), 5.0);
}

TEST(TranscriptionTimings, ReportOfARunWithoutTokensOrTime)
{
    auto report = lines(TranscriptionTimings{}.report(0));
    EXPECT_EQ(report[1], "Audio Load:              0.00 ms /      1 runs (    0.00 ms/run)  -nan%");
    EXPECT_EQ(report[30], "Fallbacks:                     0.0");
    EXPECT_EQ(report[23], "- Decoding Loop (Avg/window):  -nan seconds");
    // Both times still hold the greatest double here, so their difference is zero.
    EXPECT_EQ(report[25], "Time to first token:           0.00 seconds");
    TranscriptionTimings noToken;
    noToken.pipelineStart = 1000;
    // A run that sampled no token keeps the greatest double as its first-token time, written out in full.
    std::string line = lines(noToken.report(0))[25];
    // Subtracting 1000 is lost in rounding at this magnitude, so the greatest double itself is
    // printed. The 48 characters are 31 of label and padding plus the first 17 digits.
    EXPECT_EQ(line.substr(0, 48), "Time to first token:           17976931348623157");
    EXPECT_EQ(line.substr(line.size() - 11), ".00 seconds");
}

TEST(TranscriptionResult, ReportTimingsLogsAtInfoWithTheTokenTotal)
{
    TranscriptionSegment segment{.tokens = {1, 2, 3}};
    TranscriptionResult result("x", {segment, segment}, "en", {});
    {
        // The inner block ends this capture before the next one starts. At error level the info
        // report must not get through.
        LogCapture log(Logging::LogLevel::error);
        result.reportTimings();
        EXPECT_TRUE(log.messages().empty());
    }
    LogCapture log(Logging::LogLevel::info);
    result.reportTimings();
    ASSERT_EQ(log.messages().size(), 1u);
    // Two segments of three tokens each give 6. The whole report is one message, so the newline
    // after the number is part of it and rules out a longer number.
    EXPECT_NE(log.messages()[0].find("Total Tokens:                  6\n"), std::string::npos);
}

TEST(TranscriptionState, Descriptions)
{
    EXPECT_EQ(description(TranscriptionState::convertingAudio), "Converting Audio");
    EXPECT_EQ(description(TranscriptionState::transcribing), "Transcribing");
    EXPECT_EQ(description(TranscriptionState::finished), "Finished");
}
