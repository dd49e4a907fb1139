/*
 * Checks the offline diarizer's configuration: the sample counts derived from it, its validation,
 * and the text of the errors. The config tests start from a default-constructed config, which has
 * to be valid as it stands, change fields on it and call validate(), whose result is empty for a
 * valid config and otherwise holds one error. The table test compares that error's kind and exact
 * message, so rewording a message or reordering two checks can require a change to the table. The
 * last test needs no config: it builds errors directly and reads their descriptions.
 */
#include "marlowave/offline/OfflineDiarizerConfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using marlowave::OfflineDiarizationError;
using marlowave::OfflineDiarizerConfig;
using Case = OfflineDiarizationError::Case;

// The defaults are pinned through the sample counts they produce: a step of 32000 samples in a
// window of 160000 is a ratio of 0.2.
TEST(OfflineDiarizerConfig, DefaultsValidateAndGiveTheWindowAndStep)
{
    const OfflineDiarizerConfig config;
    EXPECT_FALSE(config.validate());
    EXPECT_EQ(config.segmentation.windowSamples(), 160000);
    EXPECT_EQ(config.segmentation.stepSamples(), 32000);
    EXPECT_FALSE(config.exportSettings.embeddingsPath);
}

// The step is the window length times the ratio, but at least one sample. With 1e-9 the product is
// 160000 * 1e-9 = 0.00016, which would round to 0, and a window moved by 0 samples would never
// advance. A ratio of 1.0 is still valid and makes the step as long as the window.
TEST(OfflineDiarizerConfig, StepNeverRoundsToZero)
{
    OfflineDiarizerConfig config;
    config.segmentation.stepRatio = 1e-9;
    EXPECT_FALSE(config.validate());
    EXPECT_EQ(config.segmentation.stepSamples(), 1);
    config.segmentation.stepRatio = 1.0;
    EXPECT_FALSE(config.validate());
    EXPECT_EQ(config.segmentation.stepSamples(), 160000);
}

// One row of the table: change is applied to a default config, and the outcome is compared with
// kind and message. For a row without a message the kind is not looked at.
struct ValidationCase {
    const char* name;
    std::function<void(OfflineDiarizerConfig&)> change;
    Case kind;
    const char* message; // nullptr: valid
};

TEST(OfflineDiarizerConfig, ValidationTable)
{
    // NaN makes every ordered comparison false, so a check written as "value <= 0" would let it
    // through; the NaN rows hold the validation to refusing it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Some rows sit exactly on a limit and pass, such as sqrt(2) or a batch size of 32, next to
    // rows just beyond it, 1.415 and 33. The row with threshold 2 and batch size 0 breaks two
    // rules and expects the threshold's message, which fixes the order of those checks. Numbers
    // print with at least one decimal, 2 as "2.0", and a float prints in its own short form: 0.7f
    // as "0.7", not as the longer digits of its double value.
    const ValidationCase cases[] = {
        {"threshold sqrt(2) passes", [](auto& c) { c.clustering.threshold = std::sqrt(2.0); }, Case::invalidConfiguration, nullptr},
        {"threshold above sqrt(2)", [](auto& c) { c.clustering.threshold = 1.415; }, Case::invalidConfiguration,
         "clustering.threshold must be within (0, sqrt(2)], got 1.415"},
        {"threshold 0", [](auto& c) { c.clustering.threshold = 0; }, Case::invalidConfiguration,
         "clustering.threshold must be within (0, sqrt(2)], got 0.0"},
        {"threshold NaN", [nan](auto& c) { c.clustering.threshold = nan; }, Case::invalidConfiguration,
         "clustering.threshold must be within (0, sqrt(2)], got nan"},
        {"threshold before batch size", [](auto& c) { c.clustering.threshold = 2; c.embedding.batchSize = 0; },
         Case::invalidConfiguration, "clustering.threshold must be within (0, sqrt(2)], got 2.0"},
        {"Fa zero", [](auto& c) { c.clustering.warmStartFa = 0; }, Case::invalidConfiguration,
         "clustering warm-start Fa/Fb must be positive (Fa=0.0, Fb=0.8)"},
        {"Fb negative", [](auto& c) { c.clustering.warmStartFb = -1.5; }, Case::invalidConfiguration,
         "clustering warm-start Fa/Fb must be positive (Fa=0.07, Fb=-1.5)"},
        {"window zero", [](auto& c) { c.segmentation.windowDurationSeconds = 0; }, Case::invalidConfiguration,
         "segmentation.windowDurationSeconds must be positive, got 0.0"},
        {"sample rate zero", [](auto& c) { c.segmentation.sampleRate = 0; }, Case::invalidConfiguration,
         "sampleRate must be positive"},
        {"step ratio above 1", [](auto& c) { c.segmentation.stepRatio = 1.5; }, Case::invalidConfiguration,
         "segmentation.stepRatio must be within (0, 1], got 1.5"},
        {"step ratio NaN", [nan](auto& c) { c.segmentation.stepRatio = nan; }, Case::invalidConfiguration,
         "segmentation.stepRatio must be within (0, 1], got nan"},
        {"batch size 0", [](auto& c) { c.embedding.batchSize = 0; }, Case::invalidBatchSize, "embeddingBatchSize must be > 0"},
        {"batch size 33", [](auto& c) { c.embedding.batchSize = 33; }, Case::invalidBatchSize,
         "embeddingBatchSize must be <= 32 to fit PLDA batch limits"},
        {"batch size 32 passes", [](auto& c) { c.embedding.batchSize = 32; }, Case::invalidBatchSize, nullptr},
        {"no VBx iterations", [](auto& c) { c.vbx.maxIterations = 0; }, Case::invalidConfiguration,
         "maxVBxIterations must be > 0, got 0"},
        {"tolerance zero", [](auto& c) { c.vbx.convergenceTolerance = 0; }, Case::invalidConfiguration,
         "convergenceTolerance must be positive"},
        {"minimum segment negative", [](auto& c) { c.embedding.minSegmentDurationSeconds = -0.1; }, Case::invalidConfiguration,
         "embedding.minSegmentDuration must be >= 0"},
        {"minimum gap negative", [](auto& c) { c.postProcessing.minGapDurationSeconds = -1; }, Case::invalidConfiguration,
         "minGapDuration must be >= 0"},
        {"minimum on NaN", [nan](auto& c) { c.segmentation.minDurationOn = nan; }, Case::invalidConfiguration,
         "segmentation.minDurationOn must be >= 0"},
        {"minimum off negative", [](auto& c) { c.segmentation.minDurationOff = -1; }, Case::invalidConfiguration,
         "segmentation.minDurationOff must be >= 0"},
        {"onset above 1", [](auto& c) { c.segmentation.speechOnsetThreshold = 1.25f; }, Case::invalidConfiguration,
         "speechOnsetThreshold must be within [0, 1], got 1.25"},
        {"offset equal to onset passes", [](auto& c) { c.segmentation.speechOffsetThreshold = 0.5f; },
         Case::invalidConfiguration, nullptr},
        {"offset above onset, written as a float", [](auto& c) { c.segmentation.speechOffsetThreshold = 0.7f; },
         Case::invalidConfiguration, "speechOffsetThreshold must be within [0, speechOnsetThreshold], got 0.7"},
    };
    for (const ValidationCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new config for each row, so that one row's change cannot reach the next.
        OfflineDiarizerConfig config;
        testCase.change(config);
        const auto error = config.validate();
        if (!testCase.message) {
            // The streamed description is evaluated only when the expectation fails, that is, when
            // there is an error to describe.
            EXPECT_FALSE(error) << error->description();
            continue;
        }
        // Leaves the whole test when no error came back, which protects the accesses below but
        // also skips the remaining rows.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, testCase.kind);
        EXPECT_EQ(error->message, testCase.message);
    }
}

TEST(OfflineDiarizationError, Descriptions)
{
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. This kind has a fixed sentence; the kinds below put a prefix and a colon before
    // the message.
    EXPECT_EQ((OfflineDiarizationError{Case::noSpeechDetected, {}}.description()), "No speech detected in audio");
    EXPECT_EQ((OfflineDiarizationError{Case::invalidBatchSize, "x"}.description()), "Invalid batch size: x");
    EXPECT_EQ((OfflineDiarizationError{Case::modelNotLoaded, "x"}.description()), "Model not loaded: x");
    EXPECT_EQ((OfflineDiarizationError{Case::invalidConfiguration, "x"}.description()), "Invalid configuration: x");
    EXPECT_EQ((OfflineDiarizationError{Case::processingFailed, "x"}.description()), "Processing failed: x");
    EXPECT_EQ((OfflineDiarizationError{Case::exportFailed, "x"}.description()), "Failed to export data: x");
}
