/*
 * Checks how AsrManager handles audio that arrives in overlapping windows, first its removal of
 * repeated token ids on plain lists, then whole windows run against a scripted model. The fixture
 * hands the scripted models to the manager once, and each test then steers them by replacing the
 * function behind the script pointer. What the decoder did is read back from the shared log, which
 * grows from window to window. Decoder state also carries over, so the order of calls within a
 * test matters.
 */
#include "LogRecorder.h"
#include "StreamingTestSupport.h"

#include <marlowave/AsrManager.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace marlowave;
using namespace streamingtest;

TEST(DuplicateTokenRemoval, RemovesTheRunThatRepeatsTheEndOfThePreviousTokens)
{
    struct Case {
        const char* name;
        std::vector<std::int64_t> previous;
        std::vector<std::int64_t> current;
        std::int64_t maxOverlap;
        std::vector<std::int64_t> kept;
        // Counts from the start of current, so ids in front of the matched run are included: {9,
        // 3, 4, 5} loses 3 ids for a run of 2.
        std::int64_t removed;
        const char* logged;
    };
    // Two run ids plus 10 to 22 make 15 ids, so the run {3, 4} just fits in the last 15.
    std::vector<std::int64_t> fifteenAfterRun{3, 4};
    for (std::int64_t id = 10; id < 23; ++id)
        fifteenAfterRun.push_back(id);
    // A sixteenth id pushes the 3 out of the last 15, which breaks the run, and nothing is
    // removed.
    std::vector<std::int64_t> sixteenAfterRun = fifteenAfterRun;
    sixteenAfterRun.push_back(23);
    // Starts 0 to 19 are searched. A run at 19 is found and 19 + 2 = 21 ids go, leaving 60; a run
    // at 20 is not looked at.
    std::vector<std::int64_t> runAt19(19, 50), runAt20(20, 50);
    for (auto* run : {&runAt19, &runAt20})
        run->insert(run->end(), {3, 4, 60});
    // In "longer runs first" the run 1, 2, 3 at start 4 wins over 7, 8 at start 1, so 4 + 3 = 7
    // ids go; trying short runs first would have left {9, 1, 2, 3}.
    const Case cases[] = {
        {"exact overlap", {4, 5, 6, 7}, {5, 6, 7, 8}, 12, {8}, 3, "Found exact suffix-prefix overlap of length 3: [5, 6, 7]"},
        {"boundary-prone piece", {9, 7883}, {7883, 1}, 12, {1}, 1, nullptr},
        {"any other single piece stays", {9, 5}, {5, 1}, 12, {5, 1}, 0, nullptr},
        {"run near the boundary", {1, 2, 3, 4}, {9, 3, 4, 5}, 12, {5}, 3,
         "Found duplicate sequence length=2 at currStart=1: [3, 4] (boundarySearch=20)"},
        {"longer runs first", {1, 2, 3, 7, 8}, {0, 7, 8, 9, 1, 2, 3}, 12, {}, 7, nullptr},
        {"run within the last 15 previous", fifteenAfterRun, {9, 3, 4, 5}, 12, {5}, 3, nullptr},
        {"run beyond the last 15 previous", sixteenAfterRun, {9, 3, 4, 5}, 12, {9, 3, 4, 5}, 0, nullptr},
        {"run at the last searched start", {1, 3, 4}, runAt19, 30, {60}, 21, nullptr},
        {"run past the searched starts", {1, 3, 4}, runAt20, 30, runAt20, 0, nullptr},
        {"overlap limit below two", {5, 6}, {5, 6}, 1, {5, 6}, 0, nullptr},
        {"single previous id", {5}, {5, 6}, 12, {5, 6}, 0, nullptr},
    };
    const AsrManager manager;
    for (const Case& c : cases) {
        LogRecorder logs;
        const auto result = manager.removeDuplicateTokenSequence(c.previous, c.current, c.maxOverlap);
        EXPECT_EQ(result.tokens, c.kept) << c.name;
        EXPECT_EQ(result.removed, c.removed) << c.name;
        if (c.logged) {
            const auto debug = logs.messages(AppLogger::Level::debug);
            EXPECT_NE(std::find(debug.begin(), debug.end(), c.logged), debug.end()) << c.name;
        }
    }
}

class StreamingWindowTest : public ::testing::Test {
protected:
    ScriptedParakeet parakeet;
    AsrManager manager;

    // The default script answers blank and moves on one frame. A reset returns an error or
    // nothing, hence the false check.
    void SetUp() override
    {
        *parakeet.script = [](std::int64_t, std::int64_t) { return ScriptedParakeet::Decision{blank, 1.0f, 1}; };
        manager.initialize(parakeet.models());
        ASSERT_FALSE(manager.resetDecoderState());
    }
};

TEST_F(StreamingWindowTest, ShortWindowsArePaddedAndLongOnesDecodedAsTheyAre)
{
    struct Case {
        std::size_t samples;
        std::int64_t signal;
        std::int64_t frames;
        std::int64_t encoderFrames;
    };
    // The numbers fit one frame per 1280 samples, rounded up: 32000 gives 25, the padded 240000
    // gives 188 and 432000 gives 338.
    for (const Case c : {Case{32000, 240000, 25, 188}, Case{432000, 432000, 338, 338}}) {
        parakeet.log->jointFrames.clear();
        auto window = manager.transcribeStreamingWindow(std::vector<float>(c.samples, 0.1f), AudioSource::system, {});
        ASSERT_TRUE(window) << window.error().description();
        EXPECT_EQ(parakeet.log->signalSizes.back(), c.signal);
        EXPECT_EQ(parakeet.log->audioLengths.back(), std::int64_t(c.samples));
        EXPECT_EQ(window->encoderFrames, c.encoderFrames);
        // Decoding must stop at the end of the real audio: for the short window the last frame
        // visited is 24, although the encoder returned 188.
        EXPECT_EQ(*std::max_element(parakeet.log->jointFrames.begin(), parakeet.log->jointFrames.end()), c.frames - 1);
        ASSERT_FALSE(manager.resetDecoderState());
    }
}

TEST_F(StreamingWindowTest, EachSourceContinuesFromWhereItsLastWindowEnded)
{
    // Blanks that skip four frames leave the first 25-frame window three frames past its end.
    *parakeet.script = [](std::int64_t, std::int64_t) { return ScriptedParakeet::Decision{blank, 1.0f, 4}; };
    const std::vector<float> samples(32000, 0.1f);
    // Each call also moves the source's carried position, so the expectations below depend on
    // their order.
    const auto firstFrameOf = [&](AudioSource source) {
        parakeet.log->jointFrames.clear();
        EXPECT_TRUE(manager.transcribeStreamingWindow(samples, source, {}));
        return parakeet.log->jointFrames.front();
    };
    EXPECT_EQ(firstFrameOf(AudioSource::microphone), 0);
    // The first window visits 0, 4, up to 24 and steps to 28, which is 28 - 25 = 3 in the next
    // window.
    EXPECT_EQ(firstFrameOf(AudioSource::microphone), 3);
    EXPECT_EQ(firstFrameOf(AudioSource::system), 0);
    // Starting at 3, the second window steps to 27 and leaves 2. The system window in between did
    // not disturb this.
    EXPECT_EQ(firstFrameOf(AudioSource::microphone), 2);
}

TEST_F(StreamingWindowTest, RepeatedLeadingTokensGoWithTheirFramesAndConfidences)
{
    *parakeet.script = [](std::int64_t frame, std::int64_t) {
        // Frames 0, 1 and 2 emit tokens 1, 2 and 3 with confidences 0.5, 0.6 and 0.7. The previous
        // tokens end in 1, 2, so only token 3 is left, still at frame 2.
        return frame < 3 ? ScriptedParakeet::Decision{frame + 1, 0.5f + 0.1f * float(frame), 1}
                         : ScriptedParakeet::Decision{blank, 1.0f, 1};
    };
    auto window = manager.transcribeStreamingWindow(std::vector<float>(32000, 0.1f), AudioSource::microphone, {7, 1, 2});
    ASSERT_TRUE(window) << window.error().description();
    EXPECT_EQ(window->tokens, (std::vector<std::int64_t>{3}));
    EXPECT_EQ(window->frames, (std::vector<std::int64_t>{2}));
    ASSERT_EQ(window->confidences.size(), 1u);
    EXPECT_FLOAT_EQ(window->confidences[0], 0.7f);
}

TEST_F(StreamingWindowTest, AFailedWindowPassesTheModelErrorOn)
{
    ScriptedParakeet broken;
    AsrModels models = broken.models();
    // The joint model must be wrapped before initialize, and on a separate manager, because the
    // fixture's own one already holds working models.
    models.joint = failing(models.joint, std::make_shared<std::atomic<int>>(1));
    *broken.script = [](std::int64_t, std::int64_t) { return ScriptedParakeet::Decision{blank, 1.0f, 1}; };
    AsrManager failingManager;
    failingManager.initialize(models);
    auto window = failingManager.transcribeStreamingWindow(std::vector<float>(32000, 0.1f), AudioSource::microphone, {});
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error().description(), "scripted failure");
}
