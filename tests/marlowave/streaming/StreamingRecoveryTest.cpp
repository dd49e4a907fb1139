/*
 * Checks how a streaming manager carries on after its decoder or joint fails, and how bad
 * configurations and failed loads reach the caller. The fixture starts a manager on models whose
 * next failures are set through shared counters; a test then pushes stamped audio, calls finish()
 * and compares the updates, the log and the number of loads. Recovery goes in steps: the window is
 * skipped, the decoder state is reset and, where that reset fails too, the batch manager is
 * rebuilt from the loader. Counters are set after started(), because starting runs the decoder as
 * well and passing predictions lower the count further.
 */
#include "LogRecorder.h"
#include "StreamingTestSupport.h"

#include <marlowave/streaming/StreamingAsrError.h>
#include <marlowave/streaming/StreamingAsrManager.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace marlowave;
using namespace streamingtest;

namespace {

// Whether the streaming manager's logger wrote `expected` in this order. Other messages may come between:
// finish() logs from the caller's thread while the recognizer thread may still be recovering.
bool loggedInOrder(const LogRecorder& logs, const std::vector<std::string>& expected)
{
    auto next = expected.begin();
    for (const auto& record : logs.records()) {
        // The end check has to come first, since records may follow the last match. A message
        // logged too early does not count, and an empty list passes.
        if (next != expected.end() && record.category == "StreamingASR" && record.message == *next)
            ++next;
    }
    return next == expected.end();
}

bool contains(const std::vector<std::string>& messages, const std::string& message)
{
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

}

// A model set whose decoder and joint fail on demand, and a loader the recovery falls back on.
class StreamingRecoveryTest : public ::testing::Test {
protected:
    LogRecorder logs;
    ScriptedParakeet parakeet;
    // Decoder predictions still to fail. The wrapped model shares the counter, which is atomic
    // because the recognizer thread counts it down while the test thread sets it. The count runs
    // on below zero as predictions pass, so tests assign a value instead of adding to it.
    std::shared_ptr<std::atomic<int>> decoderFailures = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> jointFailures = std::make_shared<std::atomic<int>>(0);
    // Counts failed loads too, as the loader adds to it before it looks at loadError.
    std::shared_ptr<std::atomic<int>> loads = std::make_shared<std::atomic<int>>(0);
    // Read when the loader runs, which may be during recovery, so it is set before audio is
    // pushed.
    std::optional<Error> loadError;

    void SetUp() override
    {
        *parakeet.script = [](std::int64_t frame, std::int64_t) {
            // Frames 0 and 1 give token 3 and later frames the blank, so a window yields two
            // tokens, the "world world" of the reset test.
            return frame < 2 ? ScriptedParakeet::Decision{3, 0.9f, 1} : ScriptedParakeet::Decision{blank, 1.0f, 4};
        };
    }

    AsrModels models() const
    {
        // Each call makes new wrappers around the decoder and joint, but all of them count down
        // the same two counters.
        AsrModels set = parakeet.models();
        set.decoder = failing(set.decoder, decoderFailures);
        set.joint = failing(set.joint, jointFailures);
        return set;
    }

    // The manager runs on the failing models, while its loader returns unwrapped ones, so a
    // rebuilt batch manager cannot fail through the counters. The loader holds `this`, so the
    // manager must not outlive the fixture.
    std::unique_ptr<StreamingAsrManager> started()
    {
        auto manager = std::make_unique<StreamingAsrManager>(StreamingAsrConfig::shortContext, ASRConfig::defaultConfig(),
                                                             [this]() -> Result<AsrModels> {
                                                                 ++*loads;
                                                                 if (loadError)
                                                                     return *loadError;
                                                                 return parakeet.models();
                                                             });
        const Status failed = manager->startWithModels(models());
        // A Status that converts to true holds an error, the opposite of a Result. The description
        // is evaluated only when the expectation fails, so an empty Status is not dereferenced.
        EXPECT_FALSE(failed) << failed->description();
        return manager;
    }
};

TEST_F(StreamingRecoveryTest, AFailedWindowIsSkippedAndTheDecoderStateReset)
{
    auto manager = started();
    auto updates = manager->transcriptionUpdates();
    *jointFailures = 1;
    // 24 s make three windows under shortContext: an 11 s chunk needs 2 s of right context, so the
    // first runs at 13 s (208000 samples), the second at 24 s (384000), and finish() flushes the
    // rest.
    push(*manager, 0, 384000);
    ASSERT_TRUE(manager->finish());
    EXPECT_EQ(drain(updates).size(), 2u) << "the failed window is not decoded again";
    // Three passes for two updates: decoding the failed window again would have added a fourth.
    EXPECT_EQ(parakeet.log->firstSamples.size(), 3u);
    EXPECT_TRUE(loggedInOrder(logs, {"Model processing error: Model processing failed: scripted failure",
                                     "Attempting error recovery for: Model processing failed: scripted failure",
                                     "Recovering from model processing error - resetting decoder state",
                                     "Successfully reset decoder state during error recovery"}));
    // A reset that succeeds ends the recovery, so the loader is not called.
    EXPECT_EQ(*loads, 0);
}

TEST_F(StreamingRecoveryTest, ADecoderThatCannotBeResetIsRebuiltFromNewlyLoadedModels)
{
    auto manager = started();
    auto updates = manager->transcriptionUpdates();
    // The window's first decoder run fails, and so does the reset after it; the rebuilt manager never
    // touches the failing decoder again.
    *decoderFailures = 2;
    push(*manager, 0, 384000);
    ASSERT_TRUE(manager->finish());
    EXPECT_EQ(*loads, 1);
    EXPECT_TRUE(loggedInOrder(logs, {"Failed to reset decoder state during recovery: scripted failure",
                                     "Successfully reinitialized ASR manager during error recovery"}));
    EXPECT_EQ(drain(updates).size(), 2u);
    *decoderFailures = 100;
    // With 100 failures pending, the wrapped decoder would make this reset fail.
    EXPECT_FALSE(manager->reset()) << "the rebuilt batch manager runs on the loaded models";
}

TEST_F(StreamingRecoveryTest, AFailedRebuildKeepsTheOldBatchManager)
{
    // Does not disturb started(), which hands over its models directly; the error first shows when
    // the rebuild calls the loader.
    loadError = Error{Error::Kind::fileNoSuchFile, "no models here"};
    auto manager = started();
    auto updates = manager->transcriptionUpdates();
    *decoderFailures = 2;
    push(*manager, 0, 384000);
    ASSERT_TRUE(manager->finish());
    EXPECT_TRUE(contains(logs.messages(AppLogger::Level::error), "Failed to reinitialize ASR manager during recovery: no models here"));
    // The failed run and the failed reset have used up the count of 2, so the old decoder works
    // again for the two remaining windows.
    EXPECT_EQ(drain(updates).size(), 2u) << "later windows decode on the old batch manager";
}

TEST_F(StreamingRecoveryTest, ResetStartsANewStreamAndKeepsTheTokensWhenTheDecoderFails)
{
    auto manager = started();
    auto updates = manager->transcriptionUpdates();
    push(*manager, 0, 208000);
    // Waits for the only full window, so that the reset does not overtake its decoding.
    ASSERT_TRUE(updates.next());
    ASSERT_FALSE(manager->reset());
    EXPECT_TRUE(contains(logs.messages(AppLogger::Level::info), "StreamingAsrManager reset for source: microphone"));
    EXPECT_EQ(manager->volatileTranscript(), "");
    push(*manager, 0, 208000);
    auto afterReset = updates.next();
    ASSERT_TRUE(afterReset);
    ASSERT_FALSE(afterReset->tokenTimings.empty());
    EXPECT_LT(afterReset->tokenTimings[0].startTime, 1.0) << "positions restart at 0 after a reset";

    *decoderFailures = 1;
    const Status failed = manager->reset();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->description(), "scripted failure");
    EXPECT_EQ(manager->volatileTranscript(), "") << "texts are cleared before the decoder is";
    auto text = manager->finish();
    ASSERT_TRUE(text);
    // Two words from the one window decoded since the first reset; tokens kept from before it
    // would make the text longer.
    EXPECT_EQ(text.value(), "world world") << "the tokens since the first reset stay";
}

TEST_F(StreamingRecoveryTest, StartFailuresReachTheCaller)
{
    // `name` labels a failed row, and decoderFailures is 0 where the configuration itself must be
    // refused.
    struct Case {
        const char* name;
        StreamingAsrConfig config;
        int decoderFailures;
        std::string message;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"no chunk", StreamingAsrConfig::custom(0.0, 0.5), 0,
         "Invalid configuration: chunkSeconds must be at least one sample long and at most a day, not 0.000000"},
        {"chunk not a number", StreamingAsrConfig::custom(nan, 0.5), 0,
         "Invalid configuration: chunkSeconds must be at least one sample long and at most a day, not nan"},
        {"negative left context", {11.0, 1.0, -2.0, 2.0, 10.0, 0.8}, 0,
         "Invalid configuration: leftContextSeconds must be between zero and a day, not -2.000000"},
        {"endless right context", {11.0, 1.0, 2.0, std::numeric_limits<double>::infinity(), 10.0, 0.8}, 0,
         "Invalid configuration: rightContextSeconds must be between zero and a day, not inf"},
        {"decoder start fails", StreamingAsrConfig::shortContext, 1, "scripted failure"},
    };
    for (const Case& c : cases) {
        *decoderFailures = c.decoderFailures;
        StreamingAsrManager manager(c.config);
        const Status failed = manager.startWithModels(models());
        ASSERT_TRUE(failed) << c.name;
        EXPECT_EQ(failed->description(), c.message) << c.name;
    }
    *decoderFailures = 0;
    auto manager = started();
    // A running manager refuses a second start with the error kind used for bad configurations.
    const Status again = manager->startWithModels(models());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind, Error::Kind::streamInvalidConfiguration);

    loadError = Error{Error::Kind::fileNoSuchFile, "no models here"};
    StreamingAsrManager unloaded(StreamingAsrConfig::shortContext, ASRConfig::defaultConfig(), [this]() -> Result<AsrModels> { return *loadError; });
    // start() takes its models from the loader, unlike startWithModels(), and passes the loader's
    // error on unchanged.
    const Status notLoaded = unloaded.start(AudioSource::system);
    ASSERT_TRUE(notLoaded);
    EXPECT_EQ(notLoaded->description(), "no models here");
}

TEST(StreamingValues, ErrorsReadAsTheirDescriptions)
{
    // The wrapping errors append only the cause's description, so its kind does not show in the
    // text.
    const Error cause{Error::Kind::prediction, "cause"};
    const std::pair<Error, std::string> cases[] = {
        {StreamingAsrError::streamAlreadyExists(AudioSource::system), "A stream already exists for source: system"},
        {StreamingAsrError::streamAlreadyExists(AudioSource::microphone), "A stream already exists for source: microphone"},
        {StreamingAsrError::audioBufferProcessingFailed(cause), "Audio buffer processing failed: cause"},
        {StreamingAsrError::audioConversionFailed(cause), "Audio conversion failed: cause"},
        {StreamingAsrError::modelProcessingFailed(cause), "Model processing failed: cause"},
        {StreamingAsrError::invalidConfiguration("why"), "Invalid configuration: why"},
        {StreamingAsrError::modelsNotLoaded(), "ASR models have not been loaded"},
        {StreamingAsrError::bufferOverflow(), "Audio buffer overflow occurred"},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(error.description(), text);
}

TEST(StreamingValues, PresetsAndCustomConfigurations)
{
    // The third and fourth values are the left and right context. The second is 1.0 for a 4 s
    // chunk but 0.75, half the chunk, for one of 1.5 s. customThresholdFirst takes its arguments
    // the other way round and must still give the same configuration as custom.
    const std::pair<StreamingAsrConfig, StreamingAsrConfig> cases[] = {
        {StreamingAsrConfig::longContext, {15.0, 2.0, 10.0, 2.0, 10.0, 0.85}},
        {StreamingAsrConfig::shortContext, {11.0, 1.0, 2.0, 2.0, 10.0, 0.8}},
        {StreamingAsrConfig::custom(4.0, 0.5), {4.0, 1.0, 10.0, 2.0, 10.0, 0.5}},
        {StreamingAsrConfig::customThresholdFirst(0.5, 4.0), {4.0, 1.0, 10.0, 2.0, 10.0, 0.5}},
        {StreamingAsrConfig::custom(1.5, 0.7), {1.5, 0.75, 10.0, 2.0, 10.0, 0.7}},
    };
    for (const auto& [made, expected] : cases)
        EXPECT_EQ(made, expected);
}
