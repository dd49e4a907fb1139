/*
 * Runs speech recognition from samples to text with scripted models in place of real ones. A
 * script answers each decoding step with a token, its confidence and how far to advance, while a
 * log keeps the lengths and labels the models were given. AsrManager must be initialized before it
 * transcribes; audio over 240000 samples is cut into overlapping windows whose tokens are merged
 * again. The merge rules are tested on hand-made token lists, without models. The last test feeds
 * pieces of one recording in order and ends with finish(), which gives out the word still held
 * back.
 */
#include "ScriptedParakeet.h"

#include <marlowave/ASRError.h>
#include <marlowave/AppLogger.h>
#include <marlowave/AsrManager.h>
#include <marlowave/ChunkProcessor.h>
#include <marlowave/PiecewiseTranscriber.h>

#include <mlrt/ModelFamily.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace marlowave;

namespace {

constexpr std::int64_t blank = 8192;

// Sample i holds i / 1e7, so a model pass can tell where its window starts.
std::vector<float> ramp(std::size_t count)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = float(double(i) / 1e7);
    return samples;
}

// Gives an empty string on success, so a comparison with an expected error text also fails when
// the call unexpectedly succeeds.
std::string failure(const Result<ASRResult>& result)
{
    return result ? "" : result.error().description();
}

}

class AsrManagerTest : public ::testing::Test {
protected:
    ScriptedParakeet models;
    AsrManager manager;

    // Unless a test sets its own script, each step answers blank and advances one frame, so that
    // no tokens come out and only lengths and errors matter.
    void SetUp() override
    {
        *models.script = [](std::int64_t, std::int64_t) { return ScriptedParakeet::Decision{blank, 1.0f, 1}; };
        manager.initialize(models.models());
    }
};

TEST_F(AsrManagerTest, LengthBoundariesOfOnePass)
{
    struct Case {
        std::size_t samples;
        std::vector<std::int64_t> audioLengths;
        double duration;
    };
    // Up to 240000 samples go through in one pass. One more sample switches to windows of 239840
    // that start 207840 apart, sharing 32000 samples or 2 seconds. For 480000 the third window
    // starts at 415680 and holds the remaining 64320.
    const Case cases[] = {
        {16000, {16000}, 1.0},
        {240000, {240000}, 15.0},
        {240001, {239840, 240001 - 207840}, 240001 / 16000.0},
        {480000, {239840, 239840, 480000 - 415680}, 30.0},
        {1000000, {239840, 239840, 239840, 239840, 1000000 - 831360}, 62.5},
    };
    for (const Case& c : cases) {
        // The log grows across calls, so each case has to start with an empty one.
        models.log->audioLengths.clear();
        models.log->signalSizes.clear();
        auto result = manager.transcribe(ramp(c.samples));
        ASSERT_TRUE(result) << failure(result);
        EXPECT_EQ(models.log->audioLengths, c.audioLengths) << c.samples;
        for (std::int64_t size : models.log->signalSizes)
            EXPECT_EQ(size, 240000) << "every pass sees the models' one input length";
        EXPECT_DOUBLE_EQ(result->duration, c.duration);
    }
    EXPECT_EQ(failure(manager.transcribe(ramp(15999))), ASRError::invalidAudioData().description());
}

TEST_F(AsrManagerTest, FramesDecodedFollowTheRealSamples)
{
    // A token on the last real frame is kept only when the search may reach it.
    *models.script = [](std::int64_t frame, std::int64_t label) {
        // The token is offered only while the last label is blank; once it is emitted the label is
        // 3 and the script answers blank, so the token comes out once. 16000 / 1280 is 12.5, which
        // makes 13 frames, and frame 12 is the last: a search that rounded down would never reach
        // it.
        return frame >= 12 && label == blank ? ScriptedParakeet::Decision{3, 0.8f, 0} : ScriptedParakeet::Decision{blank, 1.0f, 1};
    };
    auto result = manager.transcribe(ramp(16000));
    ASSERT_TRUE(result) << failure(result);
    ASSERT_EQ(result->tokenTimings->size(), 1u);
    EXPECT_NEAR(result->tokenTimings->front().startTime, 12 * 0.08, 1e-9) << "13 frames: ceil(16000 / 1280)";
    EXPECT_EQ(result->text, "world");
    EXPECT_FLOAT_EQ(result->confidence, 0.8f);
    EXPECT_FALSE(result->performanceMetrics);
}

TEST_F(AsrManagerTest, NotInitializedComesBeforeTheLengthCheck)
{
    AsrManager fresh;
    // 100 samples are also too short, so the error text shows which of the two checks runs first.
    EXPECT_EQ(failure(fresh.transcribe(ramp(100))), ASRError::notInitialized().description());
    manager.cleanup();
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_EQ(failure(manager.transcribe(ramp(100))), ASRError::notInitialized().description());
}

TEST_F(AsrManagerTest, VersionTwoDecodesWithItsOwnBlank)
{
    // Initializing again replaces the version 3 set from SetUp. With 8192 still taken as the
    // blank, 1024 would come out as a token.
    manager.initialize(models.models(AsrModelVersion::v2));
    *models.script = [](std::int64_t, std::int64_t) { return ScriptedParakeet::Decision{1024, 1.0f, 1}; };
    auto result = manager.transcribe(ramp(16000));
    ASSERT_TRUE(result) << failure(result);
    EXPECT_TRUE(result->tokenTimings->empty()) << "1024 is the blank of version 2";
    EXPECT_EQ(models.log->decoderLabels.front(), 1024) << "the fresh state is primed with it";
}

TEST_F(AsrManagerTest, EveryCallPrimesBothStatesAfterwards)
{
    *models.script = [](std::int64_t frame, std::int64_t) {
        return frame == 3 ? ScriptedParakeet::Decision{5, 0.8f, 1} : ScriptedParakeet::Decision{blank, 1.0f, 1};
    };
    ASSERT_TRUE(manager.transcribe(ramp(20000), AudioSource::system));
    // Only the system source was transcribed, yet both states have to be ready for the next
    // recording, with no token, predictor output or time jump left over.
    for (AudioSource source : {AudioSource::microphone, AudioSource::system}) {
        TdtDecoderState* state = manager.decoderState(source).value();
        EXPECT_EQ(state->hiddenState.value(0), 1.0) << "zeroed, then one priming run";
        EXPECT_FALSE(state->lastToken || state->predictorOutput || state->timeJump);
    }
}

TEST_F(AsrManagerTest, DecoderStateAllocationFailureIsAnError)
{
    // The allocator passed in fails on each request, so the decoder state cannot be made.
    AsrManager failing(ASRConfig::defaultConfig(), [](const std::vector<std::int64_t>&, mlrt::ElementType) -> Result<mlrt::MultiArray> {
        return Error{Error::Kind::allocationFailed, "Failed to allocate ANE-aligned memory"};
    });
    failing.initialize(models.models());
    // The first length takes the single pass and the second the windowed path; both have to report
    // the same error.
    for (std::size_t samples : {16000u, 300000u})
        EXPECT_EQ(failure(failing.transcribe(ramp(samples))),
                  "ASR processing failed: Failed to allocate decoder state: Failed to allocate ANE-aligned memory");
}

TEST_F(AsrManagerTest, EncoderFailuresNameWhatIsMissing)
{
    AsrModels set = models.models();
    // This encoder asks for "extra", which neither the preprocessor's outputs nor the fallback
    // inputs supply. The null implementation is enough, because the missing input is reported
    // before any prediction.
    set.encoder = mlrt::Model::fromFamily(
        mlrt::ModelDescription{"test.encoder", {{"mel", mlrt::ElementType::float32, {1, -1}}, {"extra", mlrt::ElementType::int32, {1}}}, {}},
        nullptr);
    manager.initialize(set);
    EXPECT_EQ(failure(manager.transcribe(ramp(16000))),
              "ASR processing failed: Missing required encoder input: extra. Available inputs: mel, mel_length, "
              "fallback inputs: audio_length, audio_signal");
}

TEST(ChunkProcessor, StrideFollowsTheOverlapUpToHalfAWindow)
{
    // The stride is the window of 239840 less the overlap, but not less than half a window. 2
    // seconds give 239840 - 32000 = 207840; 10 seconds would give 79840 and are held at 119920.
    const std::pair<double, std::int64_t> cases[] = {{2.0, 207840}, {10.0, 119920}, {15.0, 119920}, {0.5, 231840}};
    for (const auto& [overlap, stride] : cases)
        EXPECT_EQ(ChunkProcessor({}, AppLogger("ChunkProcessor"), 16000, overlap).chunkStride(), stride) << overlap;
}

class ChunkMerge : public ::testing::Test {
protected:
    using Token = ChunkProcessor::WindowToken;
    ChunkProcessor processor{{}, AppLogger("ChunkProcessor"), 16000, 2.0};

    static std::vector<Token> tokens(std::vector<std::pair<std::int64_t, std::int64_t>> idsAndFrames, float confidence)
    {
        std::vector<Token> list;
        for (const auto& [id, frame] : idsAndFrames)
            list.push_back({id, frame, confidence});
        return list;
    }
    static std::vector<std::int64_t> ids(const std::vector<Token>& list)
    {
        std::vector<std::int64_t> out;
        for (const Token& token : list)
            out.push_back(token.tokenId);
        return out;
    }
};

TEST_F(ChunkMerge, ContiguousListsAreJoined)
{
    const auto left = tokens({{1, 90}, {2, 100}}, 0.5f);
    const auto right = tokens({{3, 101}, {4, 110}}, 0.9f);
    // The token at frame 100 ends at 8.08 s, just where frame 101 begins, so the lists do not
    // overlap and nothing is dropped.
    EXPECT_EQ(ids(processor.mergeChunks(left, right)), (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(processor.mergeChunks({}, right), right);
    EXPECT_EQ(processor.mergeChunks(left, {}), left);
}

TEST_F(ChunkMerge, LongestRunKeepsTheLeftCopies)
{
    // 5, 6, 7 appear in both lists one frame apart, which is near enough to match. The right list
    // adds only what follows the run, here 8; frame 127 and confidence 0.5 show that the 7 came
    // from the left.
    const auto left = tokens({{1, 120}, {5, 125}, {6, 126}, {7, 127}}, 0.5f);
    const auto right = tokens({{5, 126}, {6, 127}, {7, 128}, {8, 135}}, 0.9f);
    const auto merged = processor.mergeChunks(left, right);
    EXPECT_EQ(ids(merged), (std::vector<std::int64_t>{1, 5, 6, 7, 8}));
    EXPECT_EQ(merged[3].frame, 127);
    EXPECT_EQ(merged[3].confidence, 0.5f);
}

TEST_F(ChunkMerge, EqualRunsTheFirstWins)
{
    using Indexed = ChunkProcessor::IndexedToken;
    auto indexed = [](std::vector<std::int64_t> list) {
        std::vector<Indexed> out;
        for (std::size_t i = 0; i < list.size(); ++i)
            out.push_back({std::int64_t(i), {list[i], 0, 1.0f}, 0.0, 0.08});
        return out;
    };
    // The run 1, 2 stands at left positions 0 and 3 with the same length; the later one does not
    // replace the earlier.
    const auto matches = ChunkProcessor::findLongestContiguousMatch(indexed({1, 2, 9, 1, 2}), indexed({1, 2}), 1.0);
    EXPECT_EQ(matches, (std::vector<ChunkProcessor::Match>{{0, 0}, {1, 1}}));
}

TEST_F(ChunkMerge, SubsequenceDecidesWhenRunsFallShort)
{
    // Runs of one out of six left tokens; the common subsequence 1, 3, 5 carries the merge, and
    // between matches the longer gap wins (the left one on a tie).
    const auto left = tokens({{1, 100}, {20, 101}, {21, 102}, {3, 103}, {22, 104}, {5, 105}}, 0.5f);
    const auto right = tokens({{1, 100}, {30, 101}, {31, 102}, {32, 102}, {3, 103}, {33, 104}, {5, 105}, {9, 130}}, 0.9f);
    // Between 1 and 3 the right gap 30, 31, 32 beats 20, 21; between 3 and 5 one token stands
    // against one, so 22 stays and 33 goes. After the last match the right list's 9 follows.
    EXPECT_EQ(ids(processor.mergeChunks(left, right)), (std::vector<std::int64_t>{1, 30, 31, 32, 3, 22, 5, 9}));
}

TEST_F(ChunkMerge, MidpointCutWithoutMatches)
{
    // Left tokens before the cut and right tokens after it are kept: 3 at frame 110 goes, and so
    // do 7 and 8 at 102 and 106.
    const auto left = tokens({{1, 100}, {2, 104}, {3, 110}}, 0.5f);
    const auto right = tokens({{7, 102}, {8, 106}, {9, 112}}, 0.9f);
    // leftEnd 8.88 s, rightStart 8.16 s, cut at 8.52 s (frame 106.5).
    EXPECT_EQ(ids(processor.mergeChunks(left, right)), (std::vector<std::int64_t>{1, 2, 9}));
}

TEST(PiecewiseTranscriber, ShortTailIsPaddedAndTheLastWordIsKept)
{
    ScriptedParakeet models;
    // "he" at frame 2 opens a word, "llo" continues it; a piece ends while the word may go on.
    *models.script = [](std::int64_t frame, std::int64_t label) {
        if (frame == 2 && label == blank)
            return ScriptedParakeet::Decision{1, 0.9f, 1};
        if (frame == 3 && label == 1)
            return ScriptedParakeet::Decision{2, 0.9f, 1};
        return ScriptedParakeet::Decision{blank, 1.0f, 1};
    };
    AsrManager manager;
    manager.initialize(models.models());
    PiecewiseTranscriber transcriber(manager);
    auto first = transcriber.transcribePiece(ramp(200000), 0);
    ASSERT_TRUE(first) << first.error().description();
    EXPECT_EQ(first->text, "hello");
    EXPECT_TRUE(first->words.empty()) << "the word is held: the next piece may continue it";
    // The tail starts at sample 480000, or 30 s. Its arrival settles the word held from the first
    // piece, so the one returned here starts at 2 * 0.08 s, in the first piece.
    auto tail = transcriber.transcribePiece(ramp(8000), 480000);
    ASSERT_TRUE(tail) << tail.error().description();
    EXPECT_EQ(models.log->audioLengths.back(), 16000) << "the half-second tail is padded to one second";
    ASSERT_EQ(tail->words.size(), 1u);
    EXPECT_EQ(tail->words[0].text, "hello");
    EXPECT_NEAR(tail->words[0].start, 0.16, 1e-9);
    // Now the tail's own word comes out, at 30 + 0.16 s. Its end is held to 30.5 because only 8000
    // of the 16000 samples were real. A second finish() has nothing left to give.
    auto last = transcriber.finish();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text, "hello");
    EXPECT_NEAR(last->start, 30.16, 1e-9);
    EXPECT_LE(last->end, 30.5) << "times stay inside the real samples";
    EXPECT_FALSE(transcriber.finish());
}
