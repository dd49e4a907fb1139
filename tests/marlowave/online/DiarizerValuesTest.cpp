/*
 * Checks the small value types around the diariser: configuration defaults, segments, stage
 * timings with their JSON form, error texts, and the tests applied to audio and embeddings. None
 * of it needs a model. Most cases sit on a boundary, such as a tie, an empty input or a norm right
 * at its limit, because callers depend on which side these fall.
 */
#include "marlowave/DiarizerError.h"
#include "marlowave/TimedSpeakerSegment.h"
#include "online/AudioValidation.h"
#include "online/DiarizerConfig.h"
#include "marlowave/PipelineTimings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace marlowave;

TEST(DiarizerConfig, DefaultsAndCopiesLeaveTheSharedDefaultAlone)
{
    DiarizerConfig copy = DiarizerConfig::defaultConfig();
    EXPECT_FLOAT_EQ(copy.clusteringThreshold, 0.7f);
    EXPECT_FLOAT_EQ(copy.minSpeechDuration, 1.0f);
    EXPECT_FLOAT_EQ(copy.minEmbeddingUpdateDuration, 2.0f);
    EXPECT_FLOAT_EQ(copy.minSilenceGap, 0.5f);
    EXPECT_EQ(copy.numClusters, -1);
    EXPECT_FLOAT_EQ(copy.minActiveFramesCount, 10.0f);
    EXPECT_FALSE(copy.debugMode);
    EXPECT_FLOAT_EQ(copy.chunkDuration, 10.0f);
    EXPECT_FLOAT_EQ(copy.chunkOverlap, 0.0f);
    // Changing the copy must not reach the default that other callers get, which the two checks
    // after these assignments confirm by asking for it again.
    copy.clusteringThreshold = 0.2f;
    copy.debugMode = true;
    EXPECT_FLOAT_EQ(DiarizerConfig::defaultConfig().clusteringThreshold, 0.7f);
    EXPECT_FALSE(DiarizerConfig::defaultConfig().debugMode);
}

TEST(TimedSpeakerSegment, EverySegmentGetsItsOwnIdAndItsDuration)
{
    const auto a = TimedSpeakerSegment::make("1", {0.5f}, 2.5f, 4.0f, 0.8f);
    const auto b = TimedSpeakerSegment::make("1", {0.5f}, 2.5f, 4.0f, 0.8f);
    // The two segments have equal contents, so the id is what tells them apart. Its 36 characters
    // are the usual text length of a UUID.
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.id.size(), 36u);
    EXPECT_FLOAT_EQ(a.durationSeconds(), 1.5f);
}

TEST(PipelineTimings, TotalsSharesAndTheSlowestStage)
{
    // The arguments run in pipeline order: compilation, loading, segmentation, embedding,
    // clustering, post-processing. Inference is 2 + 3 + 4 = 9 and the total is 10.5, so clustering
    // takes 4 / 10.5 = 38.095 %.
    const PipelineTimings timings = PipelineTimings::fromStages(1, 0, 2, 3, 4, 0.5);
    EXPECT_DOUBLE_EQ(timings.totalInferenceSeconds, 9);
    EXPECT_DOUBLE_EQ(timings.totalProcessingSeconds, 10.5);
    const auto shares = timings.stagePercentages();
    ASSERT_EQ(shares.size(), 6u);
    EXPECT_NEAR(shares.at("Speaker Clustering"), 38.095, 0.001);
    EXPECT_NEAR(shares.at("Audio Loading"), 0, 1e-12);
    EXPECT_EQ(timings.slowestStage(), "Speaker Clustering");

    // A total of 0 has no shares, which avoids dividing by it. The slowest stage still needs an
    // answer, and among equal times the first in pipeline order wins.
    const PipelineTimings zero = PipelineTimings::fromStages(0, 0, 0, 0, 0, 0);
    EXPECT_TRUE(zero.stagePercentages().empty());
    EXPECT_EQ(zero.slowestStage(), "Model Compilation");
    // Segmentation and clustering tie at 5 s, and the earlier stage is named.
    EXPECT_EQ(PipelineTimings::fromStages(0, 0, 5, 0, 5, 1).slowestStage(), "Segmentation");
}

TEST(PipelineTimings, JsonRoundTripNeedsEveryKeyAsANumber)
{
    // These values are sums of powers of two, so they are exact in binary and the totals come out
    // exact too: 2 + 3.125 + 4 = 9.125.
    const PipelineTimings timings = PipelineTimings::fromStages(1.25, 0.5, 2, 3.125, 4, 0.0625);
    const nlohmann::json written = nlohmann::json::parse(timings.toJson());
    // Six stages and the two totals are written. Reading needs the totals as well, as the case
    // without totalProcessingSeconds shows, although they could be added up from the stages.
    EXPECT_EQ(written.size(), 8u);
    EXPECT_DOUBLE_EQ(written.at("totalInferenceSeconds").get<double>(), 9.125);
    auto read = PipelineTimings::fromJson(timings.toJson());
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->toJson(), timings.toJson());
    EXPECT_DOUBLE_EQ(read->totalProcessingSeconds, timings.totalProcessingSeconds);

    nlohmann::json extra = written;
    extra["comment"] = "ignored";
    EXPECT_TRUE(PipelineTimings::fromJson(extra.dump()));

    struct Broken {
        const char* what;
        nlohmann::json json;
    };
    nlohmann::json missing = written;
    missing.erase("totalProcessingSeconds");
    nlohmann::json text = written;
    text["segmentationSeconds"] = "2";
    nlohmann::json null = written;
    null["postProcessingSeconds"] = nullptr;
    // Each broken form is otherwise complete JSON, so it gets past the parser and has to be
    // refused by the check on keys and types. The cut-off text after the loop fails in the parser
    // itself, and that must also come back as an error and not as an exception.
    for (const Broken& broken : {Broken{"missing total", missing}, Broken{"number as text", text},
                                 Broken{"null", null}, Broken{"array", nlohmann::json::array({1, 2})}}) {
        const auto decoded = PipelineTimings::fromJson(broken.json.dump());
        EXPECT_FALSE(decoded) << broken.what;
    }
    EXPECT_FALSE(PipelineTimings::fromJson("{\"modelCompilationSeconds\": 1"));
}

TEST(DiarizerError, ProcessingFailedShowsItsMessageAsPassed)
{
    EXPECT_EQ(makeDiarizerError(DiarizerError::processingFailed, "Missing segments output from segmentation model").message,
              "Processing failed: Missing segments output from segmentation model");
    // Without a detail argument the message stands alone; the processingFailed case above puts its
    // prefix before the caller's words.
    EXPECT_EQ(makeDiarizerError(DiarizerError::notInitialized).message,
              "Diarization system not initialized. Call initialize() first.");
}

TEST(AudioValidation, EmbeddingCheck)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::vector<float> embedding;
        bool valid;
    };
    // The norm must be greater than 0.1, not equal to it: 0.06 and 0.0801 give the root of
    // 0.01001601, about 0.10008. The infinity case needs a check of its own, since an infinite
    // norm would pass a lower bound.
    const std::vector<Case> cases{
        {"empty", {}, false},
        {"one NaN", {1.0f, nan, 0.5f}, false},
        {"one infinity", {inf, 0.0f}, false},
        {"all zero", std::vector<float>(256, 0.0f), false},
        {"norm exactly 0.1", {0.1f}, false},
        {"norm just above 0.1", {0.06f, 0.0801f}, true},
        {"unit", {0.6f, 0.8f}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AudioValidation::isValidEmbedding(c.embedding), c.valid) << c.what;
}

TEST(AudioValidation, AudioCheckListsIssuesInOrder)
{
    const auto empty = AudioValidation::checkAudio({});
    EXPECT_FALSE(empty.isValid);
    // Empty audio collects three issues instead of stopping at the first, and the order is part of
    // the result.
    EXPECT_EQ(empty.issues, (std::vector<std::string>{"Audio too short (minimum 1 second)", "No audio data",
                                                      "Audio too quiet or silent"}));
    // Exactly 16000 samples reach the 1 s minimum, so loudness is the sole issue left. A constant
    // signal has its own value as its level, here 0.005.
    const std::vector<float> quiet(16000, 0.005f);
    const auto quietResult = AudioValidation::checkAudio(quiet);
    EXPECT_EQ(quietResult.issues, std::vector<std::string>{"Audio too quiet or silent"});
    const std::vector<float> loud(16000, 0.5f);
    const auto loudResult = AudioValidation::checkAudio(loud);
    EXPECT_TRUE(loudResult.isValid);
    EXPECT_FLOAT_EQ(loudResult.durationSeconds, 1.0f);
    EXPECT_FLOAT_EQ(AudioValidation::rmsLevel(loud), 0.5f);
    // With no samples the mean would be 0 / 0, so the level has to be given as 0 for the empty
    // case.
    EXPECT_FLOAT_EQ(AudioValidation::rmsLevel({}), 0.0f);
}
