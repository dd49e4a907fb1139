/*
 * Tests the token search over encoder frames together with the pieces it rests on: the view of one
 * encoder frame, the state carried between calls, and the checks around the decoder and joint
 * models. The search tests give each joint decision through a script of frame and label, then
 * compare the frames visited, the labels fed to the decoder and the state left behind. A
 * decision's bin selects how many frames the search moves on, and the time jump in the state tells
 * the next call where to start.
 */
#include "ScriptedParakeet.h"

#include <marlowave/ASRError.h>
#include <marlowave/EncoderFrameView.h>
#include <marlowave/TdtDecoderV3.h>
#include <marlowave/TdtModelSteps.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace marlowave;
using mlrt::ElementType;
using mlrt::MultiArray;

namespace {

// Has to equal the blank id of the default configuration, which the fixture uses: the priming run
// is expected to log this label.
constexpr std::int64_t blank = 8192;

MultiArray array(std::vector<std::int64_t> shape, ElementType type = ElementType::float32)
{
    return MultiArray::make(std::move(shape), type).value();
}

// The two overloads read their argument the opposite way round: a Status that is set means
// failure, while a Result that is set means success. Both give an empty string on success, so a
// comparison shows the message either way.
std::string failure(const Status& status)
{
    return status ? status->description() : "";
}

template <typename T>
std::string failure(const Result<T>& result)
{
    return result ? "" : result.error().description();
}

const std::string failed = "ASR processing failed: ";

}

// A valid length above the frames present is cut to them (200 becomes 188), and a shorter one is
// kept. The time axis is whichever of the last two is not the hidden size of 1024; when both are
// 1024, axis 2 is taken as time. In the failing cases the last two columns are not looked at.
TEST(EncoderFrameView, ChecksShapeLengthAndType)
{
    struct Case {
        std::vector<std::int64_t> shape;
        ElementType type;
        std::int64_t validLength;
        std::string error;
        std::int64_t count;
        int timeAxis;
    };
    const Case cases[] = {
        {{1, 1024, 188}, ElementType::float32, 200, "", 188, 2},
        {{1, 1024, 188}, ElementType::float32, 100, "", 100, 2},
        {{1, 188, 1024}, ElementType::float32, 188, "", 188, 1},
        {{1, 1024, 1024}, ElementType::float32, 5, "", 5, 2},
        {{1, 1024, 188}, ElementType::float32, 0, "Encoder output has no frames", 0, 0},
        {{1, 512, 188}, ElementType::float32, 10, "Encoder hidden size mismatch: [1, 512, 188]", 0, 0},
        {{2, 1024, 188}, ElementType::float32, 10, "Unsupported batch dimension: 2", 0, 0},
        {{1024, 188}, ElementType::float32, 10, "Invalid encoder output shape: [1024, 188]", 0, 0},
        {{1, 1024, 4}, ElementType::float16, 4, "Unsupported encoder output type: float16", 0, 0},
    };
    for (const Case& c : cases) {
        auto view = EncoderFrameView::make(array(c.shape, c.type), c.validLength);
        if (!c.error.empty()) {
            EXPECT_EQ(failure(view), failed + c.error);
            continue;
        }
        ASSERT_TRUE(view) << failure(view);
        EXPECT_EQ(view->count, c.count);
        EXPECT_EQ(view->timeAxis, c.timeAxis);
    }
}

TEST(EncoderFrameView, CopiesOneFrameAcrossStrides)
{
    const std::int64_t frames = 6;
    MultiArray encoder = array({1, 1024, frames});
    // Each element holds its own flat index. With 6 frames, frame 2 at hidden index h lies at h *
    // 6 + 2, so h = 1 must give 8; a copy that ignored the stride would give 3 there.
    for (std::int64_t i = 0; i < encoder.count(); ++i)
        encoder.setValue(i, double(i));
    auto view = EncoderFrameView::make(encoder, frames);
    std::vector<float> frame(1024);
    ASSERT_FALSE(view->copyFrame(2, frame.data(), 1));
    for (std::int64_t h = 0; h < 1024; ++h)
        ASSERT_EQ(frame[std::size_t(h)], float(h * frames + 2));
    // Valid indices are 0 to 5, so the frame count itself is already out of range.
    EXPECT_EQ(failure(view->copyFrame(frames, frame.data(), 1)), failed + "Encoder frame index out of range: 6");
    EXPECT_EQ(failure(view->copyFrame(-1, frame.data(), 1)), failed + "Encoder frame index out of range: -1");
}

TEST(TdtDecoderState, StartsZeroedAndTakesOnlyTheOutputsGiven)
{
    auto state = TdtDecoderState::make();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->hiddenState.shape(), (std::vector<std::int64_t>{2, 1, 640}));
    // 1280 is the full size of the [2, 1, 640] state, so both arrays are checked to their end.
    for (std::int64_t i = 0; i < 1280; ++i)
        ASSERT_EQ(state->hiddenState.value(i) + state->cellState.value(i), 0.0);
    EXPECT_FALSE(state->lastToken || state->predictorOutput || state->timeJump);
    const MultiArray cell = state->cellState;
    const MultiArray replacement = array({2, 1, 640});
    // The update names h_out alone. The storage ids show that the hidden state now is the given
    // array, not a copy of it, and that the cell state still uses the storage it had.
    state->update(mlrt::DictionaryFeatureProvider({{"h_out", mlrt::FeatureValue(replacement)}}));
    EXPECT_EQ(state->hiddenState.storageId(), replacement.storageId());
    EXPECT_EQ(state->cellState.storageId(), cell.storageId());

    const MultiArray integers = array({3}, ElementType::int32);
    // Writes through a const array: the const applies to the handle, not to the elements it refers
    // to.
    resetData(integers, 7);
    EXPECT_EQ(integers.value(2), 7.0);
}

TEST(TdtDecoderState, AllocationFailurePassesThrough)
{
    // Stands in for the allocator to force the error. The expected text has no "ASR processing
    // failed" prefix, so the error must come back as the allocator made it.
    const TdtDecoderState::Allocator failing = [](const std::vector<std::int64_t>&, ElementType) -> Result<MultiArray> {
        return Error{Error::Kind::allocationFailed, "Failed to allocate ANE-aligned memory"};
    };
    auto state = TdtDecoderState::make(2, 640, failing);
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().description(), "Failed to allocate ANE-aligned memory");
}

TEST(TdtModelSteps, DecoderProjectionLayouts)
{
    const MultiArray step = array({1, 640, 1});
    // The 640 values may lie on the last axis or on the middle one; the prepared step has to come
    // out the same from both.
    MultiArray wide = array({1, 1, 640});
    MultiArray tall = array({1, 640, 1});
    for (std::int64_t i = 0; i < 640; ++i) {
        wide.setValue(i, double(i));
        tall.setValue(i, double(i));
    }
    for (const MultiArray& projection : {wide, tall}) {
        // Overwrites the result of the round before, so the second layout cannot pass on values
        // left by the first.
        resetData(step, -1);
        ASSERT_FALSE(TdtModelSteps::prepareDecoderStep(projection, step, 640));
        for (std::int64_t i = 0; i < 640; ++i)
            ASSERT_EQ(step.value(i), double(i));
    }
    // Each entry breaks one requirement: a single time step, 640 hidden values, three dimensions,
    // a batch of one and float32 elements.
    const std::pair<MultiArray, std::string> refused[] = {
        {array({1, 640, 2}), "Decoder projection time axis must be 1: [1, 640, 2]"},
        {array({1, 512, 1}), "Decoder projection hidden size mismatch: [1, 512, 1]"},
        {array({640, 1}), "Invalid decoder projection rank: [640, 1]"},
        {array({2, 640, 1}), "Unsupported decoder batch dimension: 2"},
        {array({1, 640, 1}, ElementType::float16), "Unsupported decoder projection type: float16"},
    };
    for (const auto& [projection, message] : refused)
        EXPECT_EQ(failure(TdtModelSteps::prepareDecoderStep(projection, step, 640)), failed + message);
    EXPECT_EQ(failure(TdtModelSteps::prepareDecoderStep(tall, array({1, 640}), 640)),
              failed + "Prepared decoder step shape mismatch: 1x640");
}

TEST(TdtModelSteps, DurationBinsAndConfidence)
{
    const std::vector<int> bins{0, 1, 2, 3, 4};
    EXPECT_EQ(TdtModelSteps::durationForBin(4, bins).value(), 4);
    EXPECT_EQ(failure(TdtModelSteps::durationForBin(5, bins)), failed + "Duration bin index out of range: 5");
    EXPECT_EQ(failure(TdtModelSteps::durationForBin(-1, bins)), failed + "Duration bin index out of range: -1");
    // Finite values are limited to the range 0 to 1, so 1.7 gives 1 and -0.2 gives 0. Values that
    // are not finite give 0, and so infinity does not count as full confidence.
    const std::pair<float, float> confidences[] = {{1.7f, 1.0f}, {-0.2f, 0.0f}, {std::nanf(""), 0.0f}, {INFINITY, 0.0f}, {0.4f, 0.4f}};
    for (const auto& [probability, confidence] : confidences)
        EXPECT_EQ(TdtModelSteps::confidenceOf(probability), confidence) << probability;
}

// The test framework builds a new fixture for each test, so the state and the log start fresh.
// Within one test they carry over from call to call, as they would between chunks of audio.
class TdtDecoderSearch : public ::testing::Test {
protected:
    ScriptedParakeet models;
    TdtConfig config;
    TdtDecoderState state = TdtDecoderState::make().value();

    Result<TdtHypothesis> decode(std::int64_t frames, bool last = false, std::int64_t offset = 0,
                                 std::optional<mlrt::Model> joint = std::nullopt, std::int64_t actualFrames = -1)
    {
        TdtDecoderV3::Input input;
        input.encoderOutput = ScriptedParakeet::encoderOutput(frames);
        input.encoderSequenceLength = frames;
        // A negative argument means that the real audio fills all the frames; 0 is passed on as 0.
        input.actualAudioFrames = actualFrames < 0 ? frames : actualFrames;
        input.isLastChunk = last;
        input.globalFrameOffset = offset;
        // A new decoder is built for each call, so what carries over lies in the state alone, and
        // changes to the configuration apply from the next call.
        return TdtDecoderV3(ASRConfig{16000, config}).decode(input, models.decoder(), joint ? *joint : models.joint(), state);
    }
    // Replaces the function behind the shared pointer, so models that were built earlier follow
    // the new script as well.
    void script(ScriptedParakeet::Script s) { *models.script = std::move(s); }
};

TEST_F(TdtDecoderSearch, StartFrameFollowsTheCarriedTimeJump)
{
    struct Case {
        std::optional<std::int64_t> timeJump;
        std::int64_t frames;
        std::optional<std::int64_t> firstFrame;
    };
    // No jump starts at frame 0, a positive jump is the start frame, and a negative one is held at
    // 0. A jump of exactly 0 is special and starts at frame 25; with 25 frames, numbered 0 to 24,
    // nothing is left to search, and the joint is not run.
    const Case cases[] = {{std::nullopt, 40, 0}, {3, 40, 3}, {-4, 40, 0}, {0, 40, 25}, {0, 25, std::nullopt}};
    for (const Case& c : cases) {
        state = TdtDecoderState::make().value();
        state.timeJump = c.timeJump;
        // A last token and a cached decoder output make the state look like one left by an earlier
        // call, instead of a fresh one.
        state.lastToken = 1;
        state.predictorOutput = array({1, 640, 1});
        models.log->jointFrames.clear();
        script([](std::int64_t, std::int64_t) { return ScriptedParakeet::Decision{blank, 1.0f, 1}; });
        auto hypothesis = decode(c.frames);
        ASSERT_TRUE(hypothesis) << failure(hypothesis);
        if (c.firstFrame) {
            ASSERT_FALSE(models.log->jointFrames.empty());
            EXPECT_EQ(models.log->jointFrames.front(), *c.firstFrame);
            // One-frame blanks carry the search exactly to the end, and the jump is the end
            // position less the frame count: 40 - 40 = 0.
            EXPECT_EQ(state.timeJump, 0);
        } else {
            EXPECT_TRUE(models.log->jointFrames.empty());
            EXPECT_EQ(state.timeJump, 0) << "an empty call leaves the time jump";
        }
    }
}

TEST_F(TdtDecoderSearch, TooFewFramesLeaveEverythingUntouched)
{
    state.timeJump = 7;
    auto hypothesis = decode(1);
    ASSERT_TRUE(hypothesis);
    EXPECT_TRUE(hypothesis->ySequence.empty());
    EXPECT_EQ(state.timeJump, 7);
    EXPECT_TRUE(models.log->decoderLabels.empty());
    TdtDecoderV3::Input invalid;
    // A one-dimensional output would be refused if it were looked at. Success shows that the
    // length check comes first.
    invalid.encoderOutput = array({3});
    invalid.encoderSequenceLength = 1;
    EXPECT_TRUE(TdtDecoderV3(ASRConfig{}).decode(invalid, models.decoder(), models.joint(), state)) << "not even inspected";
    // The tensor has 30 frames, but none of them is real audio, and this ends the call early as
    // well.
    EXPECT_TRUE(decode(30, false, 0, std::nullopt, 0)->ySequence.empty());
    EXPECT_EQ(state.timeJump, 7);
}

TEST_F(TdtDecoderSearch, FreshStateIsPrimedWithBlankAndBlanksSkipWithoutDecoderRuns)
{
    // The blank at frame 0 has a duration of 0, yet the next frame visited is 1: a blank has to
    // move on by at least one frame, or the search would stay in place. From there steps of 2
    // visit 3, 5 and 7 and reach 9, the end.
    script([](std::int64_t frame, std::int64_t) {
        return frame == 0 ? ScriptedParakeet::Decision{blank, 1.0f, 0} : ScriptedParakeet::Decision{blank, 1.0f, 2};
    });
    auto hypothesis = decode(9);
    ASSERT_TRUE(hypothesis) << failure(hypothesis);
    EXPECT_EQ(models.log->decoderLabels, (std::vector<std::int64_t>{blank}));
    EXPECT_EQ(models.log->jointFrames, (std::vector<std::int64_t>{0, 1, 3, 5, 7}));
    EXPECT_EQ(state.timeJump, 0);
    // The scripted decoder adds one per run, so exactly one run has gone into the state.
    EXPECT_EQ(state.hiddenState.value(0), 1.0) << "the priming run wrote into the carried array";
}

TEST_F(TdtDecoderSearch, ManyTokensAtOneFrameAreCappedThenForcedOn)
{
    // Frame 7 keeps giving a token of duration 0, which would hold the search there for good
    // without a cap.
    script([](std::int64_t frame, std::int64_t) {
        return frame == 7 ? ScriptedParakeet::Decision{3, 0.5f, 0} : ScriptedParakeet::Decision{blank, 1.0f, 1};
    });
    auto hypothesis = decode(20, false, 100);
    ASSERT_TRUE(hypothesis) << failure(hypothesis);
    EXPECT_EQ(hypothesis->ySequence, std::vector<std::int64_t>(10, 3));
    // Timestamps are global: the offset of 100 plus frame 7. The score adds up the ten confidences
    // of 0.5.
    EXPECT_EQ(hypothesis->timestamps, std::vector<std::int64_t>(10, 107));
    EXPECT_FLOAT_EQ(hypothesis->score, 5.0f);
    EXPECT_TRUE(hypothesis->tokenDurations.empty());
    const auto& frames = models.log->jointFrames;
    EXPECT_EQ(std::count(frames.begin(), frames.end(), 7), 10);
    EXPECT_EQ(std::count(frames.begin(), frames.end(), 8), 1) << "the tenth token moves the search to frame 8";
    EXPECT_EQ(state.lastToken, 3);
}

TEST_F(TdtDecoderSearch, TokenLimitPerCallDropsTheNextToken)
{
    config.maxTokensPerChunk = 4;
    // Each decision is a one-frame token, so the four allowed tokens fall on frames 0 to 3. The
    // fifth, at frame 4, is read and moves the search to 5 before it is dropped, which gives the
    // jump of 5 - 20 = -15.
    script([](std::int64_t, std::int64_t) { return ScriptedParakeet::Decision{2, 0.9f, 1}; });
    auto hypothesis = decode(20);
    ASSERT_TRUE(hypothesis);
    EXPECT_EQ(hypothesis->ySequence.size(), 4u);
    EXPECT_EQ(hypothesis->timestamps, (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(state.timeJump, 5 - 20) << "stopped early, so the jump is negative";
}

TEST_F(TdtDecoderSearch, TokenReachingTheEndIsNotEmitted)
{
    // The token at frame 9 lasts one frame and so ends at 10, the frame count. The search has then
    // run out, and the token is not added.
    script([](std::int64_t frame, std::int64_t) {
        return frame == 9 ? ScriptedParakeet::Decision{2, 0.9f, 1} : ScriptedParakeet::Decision{blank, 1.0f, 1};
    });
    auto hypothesis = decode(10);
    EXPECT_TRUE(hypothesis->ySequence.empty());
    EXPECT_EQ(state.timeJump, 0);
}

TEST_F(TdtDecoderSearch, FlushVisitsTheCandidateFramesInTurn)
{
    // The main loop runs out at once; the flush then sees C0 = t clamped, C1 = L, C2 = E - 2.
    script([](std::int64_t, std::int64_t) { return ScriptedParakeet::Decision{blank, 1.0f, 4}; });
    auto hypothesis = decode(12, true);
    ASSERT_TRUE(hypothesis);
    const std::vector<std::int64_t> flushed(models.log->jointFrames.end() - 5, models.log->jointFrames.end());
    EXPECT_EQ(flushed, (std::vector<std::int64_t>{11, 11, 10, 11, 11})) << "five blanks in a row end it";
    // The last chunk has no successor, so the jump and the cached decoder output are cleared.
    EXPECT_FALSE(state.timeJump);
    EXPECT_FALSE(state.predictorOutput);

    models.log->jointFrames.clear();
    state = TdtDecoderState::make().value();
    int calls = 0;
    script([&](std::int64_t, std::int64_t) {
        // Two calls for the main loop (frames 0 and 4), then a token every other flush round.
        if (++calls <= 2)
            return ScriptedParakeet::Decision{blank, 1.0f, 4};
        // The flush starts with call 3, so its ten rounds are calls 3 to 12, and the odd ones
        // among them give five tokens. A blank between two tokens never grows into the run of five
        // that would end the flush early.
        return calls % 2 ? ScriptedParakeet::Decision{5, 0.5f, 1} : ScriptedParakeet::Decision{blank, 1.0f, 1};
    });
    hypothesis = decode(8, true, 10);
    ASSERT_TRUE(hypothesis);
    EXPECT_EQ(hypothesis->ySequence.size(), 5u) << "ten rounds, every other one a token";
    // The last frame, 7, plus the offset of 10.
    for (std::int64_t timestamp : hypothesis->timestamps)
        EXPECT_EQ(timestamp, 17);
}

TEST_F(TdtDecoderSearch, CacheClearingTokenMakesTheNextCallRunTheDecoderFirst)
{
    // After this token the decoder is fed 7948, and the label condition keeps the script from
    // giving the same token again.
    script([](std::int64_t frame, std::int64_t label) {
        return frame == 2 && label != 7948 ? ScriptedParakeet::Decision{7948, 0.9f, 1} : ScriptedParakeet::Decision{blank, 1.0f, 1};
    });
    ASSERT_TRUE(decode(10));
    EXPECT_EQ(state.lastToken, 7948);
    EXPECT_FALSE(state.predictorOutput);
    models.log->decoderLabels.clear();
    // A jump of 0 starts at frame 25, so the call needs more than 25 frames to have anything to
    // search. The cached output is gone, so the decoder has to run on the last token before the
    // first joint decision.
    state.timeJump = 0;
    ASSERT_TRUE(decode(30));
    ASSERT_FALSE(models.log->decoderLabels.empty());
    EXPECT_EQ(models.log->decoderLabels.front(), 7948);
}

TEST_F(TdtDecoderSearch, JointOutputsAreChecked)
{
    script([](std::int64_t, std::int64_t) { return ScriptedParakeet::Decision{blank, 1.0f, 1}; });
    // The first case lacks two outputs and reports token_prob, so that one is checked before
    // duration. The last gives token_id two elements where one is expected.
    const std::pair<std::vector<std::pair<std::string, std::int64_t>>, std::string> cases[] = {
        {{{"token_id", 1}}, "Joint decision output missing token_prob"},
        {{{"token_prob", 1}, {"duration", 1}}, "Joint decision output missing token_id"},
        {{{"token_id", 1}, {"token_prob", 1}}, "Joint decision output missing duration"},
        {{{"token_id", 2}, {"token_prob", 1}, {"duration", 1}}, "Joint decision returned unexpected tensor shapes"},
    };
    for (const auto& [outputs, message] : cases) {
        // A call changes the state even when it fails later, so each case gets a new one.
        state = TdtDecoderState::make().value();
        EXPECT_EQ(failure(decode(10, false, 0, models.joint(outputs))), failed + message);
    }
    script([](std::int64_t, std::int64_t) { return ScriptedParakeet::Decision{blank, 1.0f, 9}; });
    EXPECT_EQ(failure(decode(10)), failed + "Duration bin index out of range: 9");
}
