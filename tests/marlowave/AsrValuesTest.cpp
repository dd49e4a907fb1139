/*
 * Pins down the plain values around recognition: results, error texts, default settings, and the
 * step from token ids to text, timings and confidence. TokenText looks ids up in a vocabulary
 * whose word marker turns into a space. Its text conversion skips ids it does not know, while its
 * timings name them, so the two can differ in length. Frames become seconds at 0.08 each.
 */
#include <marlowave/ASRConfig.h>
#include <marlowave/ASRError.h>
#include <marlowave/ASRResult.h>
#include <marlowave/AudioSource.h>
#include <marlowave/TokenText.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

using namespace marlowave;

namespace {

const std::string marker = "\xE2\x96\x81";

}

TEST(AsrValues, RealTimeFactorDividesInSinglePrecision)
{
    // The factor is duration over processing time, here 12 / 0.5. Zero time is not treated
    // specially: 12 / 0 gives infinity and 0 / 0 gives NaN.
    EXPECT_FLOAT_EQ((ASRResult{"", 0, 12.0, 0.5, {}, {}}.rtfx()), 24.0f);
    EXPECT_EQ((ASRResult{"", 0, 12.0, 0.0, {}, {}}.rtfx()), std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(ASRResult{"", 0, 0.0, 0.0, {}, {}}.rtfx()));
}

TEST(AsrValues, ErrorTextsAreTheShownOnes)
{
    const std::pair<Error, std::string> cases[] = {
        {ASRError::processingFailed("Invalid encoder output"), "ASR processing failed: Invalid encoder output"},
        {ASRError::notInitialized(), "AsrManager not initialized. Call initialize() first."},
        {ASRError::invalidAudioData(), "Invalid audio data provided. Must be at least 1 second of 16kHz audio."},
        {ASRError::modelLoadFailed(), "Failed to load Parakeet CoreML models."},
        {ASRError::modelCompilationFailed(), "CoreML model compilation failed after recovery attempts."},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(error.description(), text);
}

TEST(AsrValues, DefaultsAreCopies)
{
    ASRConfig copy = ASRConfig::defaultConfig();
    copy.tdtConfig.blankId = 1024;
    // These two would be equal even if the change to the copy had reached a shared default; the
    // check for blankId 8192 below rules that out.
    EXPECT_EQ(ASRConfig::defaultConfig(), ASRConfig::defaultConfig());
    const TdtConfig tdt = ASRConfig::defaultConfig().tdtConfig;
    EXPECT_EQ(ASRConfig::defaultConfig().sampleRate, 16000);
    EXPECT_TRUE(tdt.includeTokenDuration);
    EXPECT_EQ(tdt.maxSymbolsPerStep, 10);
    EXPECT_EQ(tdt.durationBins, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(tdt.blankId, 8192);
    EXPECT_EQ(tdt.boundarySearchFrames, 20);
    EXPECT_EQ(tdt.maxTokensPerChunk, 150);
    EXPECT_EQ(tdt.consecutiveBlankLimit, 5);
    std::map<AudioSource, int> keyed{{AudioSource::microphone, 1}, {AudioSource::system, 2}};
    EXPECT_EQ(keyed.size(), 2u);
}

TEST(AsrValues, MetricsSummaryLines)
{
    // 512.25 lies halfway between two one-digit results and is printed as 512.2, because an exact
    // tie goes to the even digit.
    ASRPerformanceMetrics metrics{0, 0.25, 1.5, 2.0, 37.5f, 512.25f, std::nullopt};
    EXPECT_EQ(metrics.summary(), "Performance Metrics:\n- Preprocessor: 0.000s\n- Encoder: 0.250s\n- Decoder: 1.500s\n"
                                 "- Total: 2.000s\n- RTFx: 37.5x real-time\n- Peak Memory: 512.2 MB\n- GPU Utilization: N/A");
    metrics.gpuUtilization = 12.5f;
    const std::string summary = metrics.summary();
    EXPECT_EQ(summary.substr(summary.rfind('\n') + 1), "- GPU Utilization: 12.5%");
}

class TokenTextTest : public ::testing::Test {
protected:
    std::map<std::int64_t, std::string> vocabulary{{1, marker + "Hello"}, {2, ","}, {3, marker + "world"}, {4, ""}};
    TokenText text{vocabulary};
};

TEST_F(TokenTextTest, TextJoinsPiecesAndSkipsUnknownIds)
{
    EXPECT_EQ(text.convertTokensToText({1, 2, 3}, {}).text, "Hello, world");
    // 99 is not in the vocabulary and 4 maps to an empty piece, so neither leaves a gap in the
    // text.
    EXPECT_EQ(text.convertTokensToText({1, 99, 4, 2, 3}, {}).text, "Hello, world");
    EXPECT_EQ(text.convertTokensToText({}, {}).text, "");
    const std::map<std::int64_t, std::string> empty;
    EXPECT_EQ(TokenText(empty).convertTokensToText({1, 2, 3}, {}).text, "");
    // Timings run parallel to the ids. The one for the unknown 99 is dropped with it, and the
    // others get their piece and id filled in from the vocabulary.
    const auto kept = text.convertTokensToText({1, 99, 3}, {TokenTiming{"", 0, 0.0, 0.08, 0.5f}, {}, TokenTiming{"", 0, 0.16, 0.24, 0.7f}});
    ASSERT_EQ(kept.timings.size(), 2u);
    EXPECT_EQ(kept.timings[1].token, " world");
    EXPECT_EQ(kept.timings[1].tokenId, 3);
}

TEST_F(TokenTextTest, TimingsFollowFramesAndDurations)
{
    struct Case {
        std::vector<std::int64_t> frames;
        std::vector<std::int64_t> durations;
        std::vector<std::pair<double, double>> spans; // in frame order
    };
    // Without durations a token ends where the next begins, and the last one lasts a frame: 10 *
    // 0.08 is 0.8, ending at 12 * 0.08 = 0.96. A duration of 3 ends at 0.8 + 0.24 = 1.04. A span
    // is at least one frame long, as for the duration 0 and for two tokens on frame 7.
    const Case cases[] = {
        {{10, 12}, {}, {{0.8, 0.96}, {0.96, 1.04}}},
        {{10, 12}, {3, 0}, {{0.8, 1.04}, {0.96, 1.04}}},
        {{12, 10}, {}, {{0.8, 0.96}, {0.96, 1.04}}},
        {{7, 7}, {}, {{0.56, 0.64}, {0.56, 0.64}}},
    };
    for (const Case& c : cases) {
        const auto timings = text.createTokenTimings({1, 3}, c.frames, {0.9f, 0.8f}, c.durations);
        ASSERT_EQ(timings.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_NEAR(timings[i].startTime, c.spans[i].first, 1e-9) << c.frames[0] << " " << i;
            EXPECT_NEAR(timings[i].endTime, c.spans[i].second, 1e-9) << c.frames[0] << " " << i;
        }
    }
    // Sorting by frame moves the id along with its time: token 3 at frame 10 comes before token 1
    // at frame 12.
    EXPECT_EQ(text.createTokenTimings({1, 3}, {12, 10}, {0.9f, 0.8f}, {})[0].tokenId, 3);
    // Three ids with two confidences cannot be paired up, so no timings are made.
    EXPECT_TRUE(text.createTokenTimings({1, 2, 3}, {1, 2, 3}, {0.9f, 0.8f}, {}).empty());
    const auto unknown = text.createTokenTimings({77}, {5}, {0.5f}, {});
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].token, "token_77");
    EXPECT_EQ(text.createTokenTimings({1}, {5}, {0.5f}, {})[0].token, " Hello");
}

TEST(TokenConfidence, MeanClampedWithFixedValuesForEmptyAndMissing)
{
    struct Case {
        std::string text;
        std::vector<float> confidences;
        std::size_t tokens;
        float expected;
        bool missing;
    };
    // The mean is held between 0.1 and 1.0, so 0.05 becomes 0.1, and a NaN comes out as 1.0. Blank
    // text gives 0.1 even with a confidence of 0.9. When there are fewer confidences than tokens
    // the answer is 0.5 and missing is set; in the last row the mean would be 0.5 too, so only the
    // flag tells them apart.
    const Case cases[] = {
        {" \n\t ", {0.9f}, 1, 0.1f, false},
        {"a", {0.05f, 0.05f}, 2, 0.1f, false},
        {"a", {0.9f, 1.0f, 0.8f}, 3, 0.9f, false},
        {"a", {1.0f, 1.0f}, 2, 1.0f, false},
        {"a", {0.5f, std::nanf("")}, 2, 1.0f, false},
        {"a", {}, 2, 0.5f, true},
        {"a", {0.5f}, 2, 0.5f, true},
    };
    for (const Case& c : cases) {
        bool missing = false;
        EXPECT_NEAR(TokenText::confidence(c.text, c.confidences, c.tokens, missing), c.expected, 1e-6) << c.text << c.tokens;
        EXPECT_EQ(missing, c.missing);
    }
}
