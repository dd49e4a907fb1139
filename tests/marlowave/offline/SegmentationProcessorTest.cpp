/*
 * Tests how the segmentation processor cuts audio into windows, batches them, decodes the class
 * scores and reports failures. Scripted models replace the network: one records the windows it
 * receives and returns chosen scores, the other derives its answer from the audio and finishes its
 * batches out of order. Both use 1 kHz audio and 1000-sample windows, so offsets in seconds
 * convert easily to sample positions. A warm-up prediction comes before the real ones, so recorded
 * windows, batch sizes and call numbers are all shifted by one.
 */
#include "LogRecorder.h"
#include "ScriptedModel.h"

#include "marlowave/ArrayAudioSampleSource.h"
#include "marlowave/offline/OfflineSegmentationProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <numeric>
#include <thread>

using namespace marlowave;

namespace {

constexpr int frames = 5;

// 1 kHz windows of 1000 samples: rows of 1000 floats are padded to 1008 in aligned arrays.
OfflineDiarizerConfig smallWindows(double stepRatio = 0.2)
{
    // The step is the ratio times the window: 0.2 starts a window every 200 samples, so neighbours
    // share 800, and 1.0 gives windows that do not overlap.
    OfflineDiarizerConfig config;
    config.segmentation.sampleRate = 1000;
    config.segmentation.windowDurationSeconds = 1.0;
    config.segmentation.stepRatio = stepRatio;
    return config;
}

std::vector<float> ramp(std::size_t count)
{
    // Sample i holds i + 1, so each position has its own value and none can be mistaken for zero
    // padding.
    std::vector<float> samples(count);
    std::iota(samples.begin(), samples.end(), 1.0f);
    return samples;
}

// Records every window it is given, read through the input's strides, and scores each frame with
// the given log-probabilities.
struct RecordingSegmentation {
    // One score per class, repeated for every frame; by default class 1 wins. The length also sets
    // the class count of the output.
    std::vector<float> frameScores = {0, 5, 0, 0, 0, 0, 0};
    std::vector<int64_t> outputShape; // empty: [batch, frames, classes]
    // Guards the two recordings below, since the script may be called from the processor's
    // threads.
    std::mutex mutex;
    std::vector<std::vector<float>> windows;
    std::vector<int64_t> batchSizes;

    // The script keeps a pointer to this object, so the object must outlive the returned model.
    ScriptedModel model(int64_t windowSamples)
    {
        return ScriptedModel({"test.segmentation",
                              {floatFeature("audio", {-1, 1, windowSamples})},
                              {floatFeature("segments", {-1, frames, 7})}},
                             [this, windowSamples](const mlrt::FeatureProvider& inputs, int) {
                                 const mlrt::MultiArray audio = inputs.featureValue("audio")->multiArray();
                                 const int64_t batch = audio.shape()[0];
                                 std::lock_guard lock(mutex);
                                 if (batch > 1 || windowSamples > 0) {
                                     batchSizes.push_back(batch);
                                     for (int64_t i = 0; i < batch; ++i) {
                                         std::vector<float> window;
                                         for (int64_t j = 0; j < windowSamples; ++j)
                                             window.push_back(float(audio.valueAt({i, 0, j})));
                                         windows.push_back(std::move(window));
                                     }
                                 }
                                 const int64_t classes = int64_t(frameScores.size());
                                 std::vector<int64_t> shape = outputShape.empty() ? std::vector<int64_t>{batch, frames, classes}
                                                                                  : outputShape;
                                 mlrt::MultiArray out = mlrt::MultiArray::make(shape, mlrt::ElementType::float32).value();
                                 // Classes are the last axis, so the flat index modulo the class
                                 // count repeats the same scores in each frame. With no classes
                                 // the conditional avoids a modulo by zero.
                                 for (int64_t i = 0; i < out.count(); ++i)
                                     out.setValue(i, classes ? frameScores[size_t(i % classes)] : 0.0);
                                 return mlrt::Result<mlrt::DictionaryFeatureProvider>(outputOf("segments", out));
                             });
    }
};

}

TEST(SegmentationProcessor, WindowsReachTheModelIntactThroughPaddedRowsAndOverlapReuse)
{
    struct Case {
        std::size_t samples;
        double stepRatio;
        std::vector<double> offsets;
    };
    // A window starts at every step that still lies inside the audio. With 1003 samples and a step
    // of 300 the starts are 0, 300, 600 and 900, and the last window holds 103 samples followed by
    // 897 zeros. Even a single sample gets one window.
    const Case cases[] = {
        {1000, 0.2, {0.0, 0.2, 0.4, 0.6, 0.8}},
        {1, 0.2, {0.0}},
        {2500, 1.0, {0.0, 1.0, 2.0}},
        {1003, 0.3, {0.0, 0.3, 0.6, 0.9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        RecordingSegmentation script;
        ScriptedModel model = script.model(1000);
        const std::vector<float> samples = ramp(c.samples);
        const ArrayAudioSampleSource source(samples);
        auto output = OfflineSegmentationProcessor().process(source, model.model, smallWindows(c.stepRatio));
        ASSERT_TRUE(output) << output.failure().description();
        // The offsets are compared exactly. Adding 0.2 three times would give 0.6000000000000001
        // and fail against 0.6.
        EXPECT_EQ(output->chunkOffsets, c.offsets);
        EXPECT_EQ(output->numChunks, int(c.offsets.size()));
        // The first recorded window is the warm-up's zeros.
        ASSERT_EQ(script.windows.size(), c.offsets.size() + 1);
        for (std::size_t w = 0; w < c.offsets.size(); ++w) {
            // Rounds because an offset times 1000 may fall just below the whole sample number, and
            // truncating would then be one sample off.
            const auto start = std::size_t(std::lround(c.offsets[w] * 1000));
            for (std::size_t j = 0; j < 1000; ++j) {
                const float expected = start + j < samples.size() ? samples[start + j] : 0.0f;
                ASSERT_EQ(script.windows[w + 1][j], expected) << "window " << w << " sample " << j;
            }
        }
    }
}

TEST(SegmentationProcessor, BatchesHoldAtMostFourWindows)
{
    RecordingSegmentation script;
    ScriptedModel model = script.model(1000);
    // 9 windows of 200-sample steps.
    const ArrayAudioSampleSource source(ramp(9 * 200));
    auto output = OfflineSegmentationProcessor().process(source, model.model, smallWindows());
    ASSERT_TRUE(output);
    // The leading 1 is the warm-up; the nine windows then go out as 4, 4 and 1.
    EXPECT_EQ(script.batchSizes, (std::vector<int64_t>{1, 4, 4, 1}));
    EXPECT_EQ(output->numChunks, 9);
    // The ninth window starts at sample 8 * 200 = 1600.
    EXPECT_DOUBLE_EQ(output->chunkOffsets.back(), 1.6);
}

TEST(SegmentationProcessor, DecodesPowersetScoresIntoSpeakerWeights)
{
    RecordingSegmentation script;
    // p4 = 0.9 ({0, 1}), p1 = p2 = 0.05, everything else 0.
    const float never = -1e30f;
    // The probabilities already sum to 1, so normalising the scores leaves them as they are and
    // the expected values can be read off directly.
    script.frameScores = {never, std::log(0.05f), std::log(0.05f), never, std::log(0.9f), never, never};
    ScriptedModel model = script.model(1000);
    auto output = OfflineSegmentationProcessor().process(ArrayAudioSampleSource(ramp(10)), model.model, smallWindows());
    ASSERT_TRUE(output);
    const auto& weights = output->speakerWeights[0][0];
    // A speaker's weight is the sum over the classes that contain the speaker: 0.05 alone plus 0.9
    // in the pair gives 0.95 for both speakers. Speaker 2 occurs only in classes whose probability
    // underflows to 0, hence the exact comparison.
    EXPECT_NEAR(weights[0], 0.95f, 1e-5);
    EXPECT_NEAR(weights[1], 0.95f, 1e-5);
    EXPECT_EQ(weights[2], 0.0f);
    EXPECT_NEAR(output->logProbs[0][0][4], std::log(0.9f), 1e-5);
    EXPECT_EQ(output->numSpeakers, 3);
    EXPECT_EQ(output->numFrames, frames);
    EXPECT_DOUBLE_EQ(output->frameDuration, 1.0 / frames);
}

TEST(SegmentationProcessor, EqualScoresAreSilenceWithEveryClassEquallyLikely)
{
    RecordingSegmentation script;
    // Any equal scores give the same result, as a softmax ignores a common offset: each of the 7
    // classes gets 1/7.
    script.frameScores = std::vector<float>(7, 2.0f);
    ScriptedModel model = script.model(1000);
    // Created before the run so that the messages logged during it can be checked.
    LogRecorder log;
    auto output = OfflineSegmentationProcessor().process(ArrayAudioSampleSource(ramp(10)), model.model, smallWindows());
    ASSERT_TRUE(output);
    for (float logp : output->logProbs[0][0])
        EXPECT_NEAR(logp, -std::log(7.0f), 1e-5);
    bool winningLine = false;
    for (const auto& message : log.messages())
        winningLine = winningLine || message.rfind("Winning speaker probability stats", 0) == 0;
    EXPECT_FALSE(winningLine);
}

TEST(SegmentationProcessor, UnusableOutputsAreRefusedWithTheirReason)
{
    struct Case {
        std::vector<int64_t> shape;
        std::vector<float> scores;
        std::string message;
    };
    // The first shape has one axis too many; the second has the right rank but no classes to
    // choose from. The messages are compared whole, including the printed shape.
    const Case cases[] = {
        {{1, 1, 1, 7}, std::vector<float>(7, 0), "Processing failed: Unexpected segmentation output shape [1, 1, 1, 7]"},
        {{1, frames, 0}, {}, "Processing failed: Segmentation model returned no classes in output shape [1, 5, 0]"},
    };
    for (const Case& c : cases) {
        RecordingSegmentation script;
        script.outputShape = c.shape;
        script.frameScores = c.scores;
        ScriptedModel model = script.model(1000);
        auto output = OfflineSegmentationProcessor().process(ArrayAudioSampleSource(ramp(10)), model.model, smallWindows());
        ASSERT_FALSE(output);
        EXPECT_EQ(output.failure().description(), c.message);
    }
}

TEST(SegmentationProcessor, AnEmptySourceFailsBeforeAnyPrediction)
{
    RecordingSegmentation script;
    ScriptedModel model = script.model(1000);
    auto output = OfflineSegmentationProcessor().process(ArrayAudioSampleSource({}), model.model, smallWindows());
    ASSERT_FALSE(output);
    EXPECT_EQ(output.failure().description(), "No speech detected in audio");
    // Not even the warm-up may run: the count includes every prediction.
    EXPECT_EQ(*model.calls, 0);
}

TEST(SegmentationProcessor, AHandlerThatHasHadEnoughIsNotCalledAgain)
{
    RecordingSegmentation script;
    ScriptedModel model = script.model(1000);
    int calls = 0;
    auto output = OfflineSegmentationProcessor().process(ArrayAudioSampleSource(ramp(1000)), model.model, smallWindows(),
                                                         [&calls](const SegmentationChunk&) { return ++calls > 0; });
    ASSERT_TRUE(output);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(output->numChunks, 5);
}

namespace {

// A segmentation on three threads that hears speaker 0 in windows starting on an even second and speaker 1
// in the others; its first prediction after the warm-up takes longest, so later batches finish first.
// From call `failsAt` on (the warm-up is call 0) it fails.
ScriptedModel alternatingSpeakers(int failsAt = -1)
{
    return ScriptedModel(
        {"test.segmentation", {floatFeature("audio", {-1, 1, 1000})}, {floatFeature("segments", {-1, frames, 7})}},
        [failsAt](const mlrt::FeatureProvider& inputs, int call) -> mlrt::Result<mlrt::DictionaryFeatureProvider> {
            // Call 1 sleeps 60 ms, call 2 20 ms and call 3 not at all, so when the three run
            // together they tend to finish in reverse order.
            std::this_thread::sleep_for(std::chrono::milliseconds(call == 1 ? 60 : call % 3 * 10));
            // Checked after the sleep, so a slow call also reports its failure late.
            if (failsAt >= 0 && call >= failsAt)
                return mlrt::Error{mlrt::Error::Code::invalidInput, "segmentation stand-in told to fail"};
            const mlrt::MultiArray audio = inputs.featureValue("audio")->multiArray();
            mlrt::MultiArray out = mlrt::MultiArray::make({audio.shape()[0], frames, 7}, mlrt::ElementType::float32).value();
            for (int64_t i = 0; i < audio.shape()[0]; ++i) {
                // The answer comes from the audio and not from the call number, so it stays right
                // whichever thread takes a batch. A first sample of 3000 means second 3, which is
                // odd and selects class 2, speaker 1 alone.
                const int second = int(audio.valueAt({i, 0, 0})) / 1000;
                for (int64_t f = 0; f < frames; ++f)
                    for (int64_t k = 0; k < 7; ++k)
                        out.setValueAt({i, f, k}, k == 1 + second % 2 ? 0.0 : -1e30);
            }
            return outputOf("segments", out);
        },
        3);
}

}

TEST(SegmentationProcessor, BatchesPredictedSideBySideAreDecodedInOrder)
{
    ScriptedModel model = alternatingSpeakers();
    // Twelve windows a second apart; a window's first sample tells its second.
    std::vector<float> samples(12000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i / 1000 * 1000);
    const ArrayAudioSampleSource source(samples);
    std::vector<int> handed;
    // Returning false keeps the chunks coming. The vector is filled without a lock, so the test
    // relies on the handler never running on two threads at once.
    auto output = OfflineSegmentationProcessor().process(source, model.model, smallWindows(1.0), [&handed](const SegmentationChunk& chunk) {
        handed.push_back(chunk.chunkIndex);
        return false;
    });
    ASSERT_TRUE(output) << output.failure().description();
    std::vector<int> inOrder(12);
    std::iota(inOrder.begin(), inOrder.end(), 0);
    // The handler must see the chunks in window order too, not only the final output.
    EXPECT_EQ(handed, inOrder);
    ASSERT_EQ(output->numChunks, 12);
    for (int c = 0; c < 12; ++c) {
        SCOPED_TRACE(c);
        EXPECT_DOUBLE_EQ(output->chunkOffsets[size_t(c)], c);
        const std::vector<float>& frame = output->speakerWeights[size_t(c)][0];
        // Swapped batches would still give right offsets, but the alternating speakers would no
        // longer match their windows unless the swap kept the parity; the handed indices are
        // checked separately.
        EXPECT_EQ(frame[0], c % 2 ? 0.0f : 1.0f);
        EXPECT_EQ(frame[1], c % 2 ? 1.0f : 0.0f);
    }
}

TEST(SegmentationProcessor, AFailedBatchAmongConcurrentOnesIsTheRunsFailure)
{
    std::vector<float> samples(12000, 0.5f);
    const ArrayAudioSampleSource source(samples);
    // The first batch, which finishes last; one in the middle; the last one.
    for (const int failsAt : {1, 2, 3}) {
        SCOPED_TRACE(failsAt);
        ScriptedModel model = alternatingSpeakers(failsAt);
        auto output = OfflineSegmentationProcessor().process(source, model.model, smallWindows(1.0));
        ASSERT_FALSE(output);
        EXPECT_EQ(output.failure().description(), "segmentation stand-in told to fail");
    }
}
