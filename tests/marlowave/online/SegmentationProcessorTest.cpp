/*
 * Checks how segmentation model output becomes per-frame speaker activity. A score array passes
 * through outputToFrames, which yields frames or an error, and then powersetToSpeakers, which
 * turns the best class of a frame into speaker flags. The chunk tests drive segmentChunk with
 * scripted models, whose recorded input shows what audio the model was given.
 */
#include "ScriptedDiariser.h"

#include "online/SegmentationProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace marlowave;

namespace {

// Packs the rows as a single chunk of shape {1, frames, 7}. A row must hold at least 7 values,
// because the inner loop reads that many unchecked.
mlrt::MultiArray scores(const std::vector<std::vector<float>>& frames)
{
    auto array = mlrt::MultiArray::make({1, std::int64_t(frames.size()), 7}, mlrt::ElementType::float32).value();
    for (size_t f = 0; f < frames.size(); ++f)
        for (size_t c = 0; c < 7; ++c)
            array.setValueAt({0, std::int64_t(f), std::int64_t(c)}, frames[f][c]);
    return array;
}

std::vector<float> oneHot(int best)
{
    // Only the order of the scores matters: -0.5 is the highest here because the other six are -3.
    std::vector<float> row(7, -3.0f);
    row[size_t(best)] = -0.5f;
    return row;
}

}

TEST(SegmentationProcessor, PowersetClassesDecodeToTheirSpeakers)
{
    struct Case {
        std::vector<float> scores;
        FrameActivity speakers;
    };
    // Class 0 is silence, 1 to 3 are one speaker alone, and 4 to 6 are the pairs 0+1, 0+2 and 1+2.
    // In the second tie, classes 3 and 5 share -2, so class 3 wins and only speaker 2 is active.
    const std::vector<Case> cases{
        {oneHot(0), {0, 0, 0}},
        {oneHot(1), {1, 0, 0}},
        {oneHot(2), {0, 1, 0}},
        {oneHot(3), {0, 0, 1}},
        {oneHot(4), {1, 1, 0}},
        {oneHot(5), {1, 0, 1}},
        {oneHot(6), {0, 1, 1}},
        // ties go to the lower class
        {{-1, -1, -1, -1, -1, -1, -1}, {0, 0, 0}},
        {{-9, -9, -9, -2, -9, -2, -9}, {0, 0, 1}},
        {{-9, -9, -9, -9, -9, -1, -1}, {1, 0, 1}},
    };
    std::vector<std::vector<float>> frames;
    for (const Case& c : cases)
        frames.push_back(c.scores);
    auto decoded = SegmentationProcessor::outputToFrames(scores(frames));
    ASSERT_TRUE(decoded) << decoded.error().message;
    SegmentationProcessor processor;
    const SpeakerActivity activity = processor.powersetToSpeakers(decoded.value());
    ASSERT_EQ(activity.size(), 1u);
    ASSERT_EQ(activity[0].size(), cases.size());
    for (size_t f = 0; f < cases.size(); ++f)
        EXPECT_EQ(activity[0][f], cases[f].speakers) << "frame " << f;
}

TEST(SegmentationProcessor, OutputsOutsideTheContractAreRefused)
{
    const auto make = [](std::vector<std::int64_t> shape) {
        return mlrt::MultiArray::make(std::move(shape), mlrt::ElementType::float32).value();
    };
    // In turn: no chunk dimension, no frames, and class counts above and below 7.
    for (const auto& shape : std::vector<std::vector<std::int64_t>>{{589, 7}, {1, 0, 7}, {1, 589, 8}, {1, 589, 3}}) {
        const auto decoded = SegmentationProcessor::outputToFrames(make(shape));
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().message.rfind("Processing failed: ", 0), 0u);
    }
}

TEST(SegmentationProcessor, ChunksAreZeroPaddedOrCutToTheInputSize)
{
    const auto models = ScriptedDiariser::make(ScriptedDiariser::Reading::coded);
    SegmentationProcessor processor;
    const std::vector<float> half(80000, 0.25f);
    ASSERT_TRUE(processor.segmentChunk(half, models.segmentation, 160000));
    const std::vector<float>& seen = models.counters->lastAudioInput;
    ASSERT_EQ(seen.size(), 160000u);
    EXPECT_TRUE(std::all_of(seen.begin(), seen.begin() + 80000, [](float v) { return v == 0.25f; }));
    EXPECT_TRUE(std::all_of(seen.begin() + 80000, seen.end(), [](float v) { return v == 0.0f; }));

    std::vector<float> longer(170000, 0.5f);
    // The samples past 160000 differ from the rest, so a cut that kept the end instead of the
    // start would let a 9 through.
    std::fill(longer.begin() + 160000, longer.end(), 9.0f);
    auto output = processor.segmentChunk(longer, models.segmentation, 160000);
    ASSERT_TRUE(output);
    EXPECT_TRUE(std::all_of(models.counters->lastAudioInput.begin(), models.counters->lastAudioInput.end(),
                            [](float v) { return v == 0.5f; }));
    // 0.5 codes class 5 in every frame: speakers 0 and 2.
    ASSERT_EQ(output->activity[0].size(), 589u);
    EXPECT_EQ(output->activity[0][0], (FrameActivity{1, 0, 1}));
    EXPECT_TRUE(output->features.multiArray("segments"));
}

TEST(SegmentationProcessor, AMissingSegmentsOutputFails)
{
    SegmentationProcessor processor;
    // The audio is already the full input size, so its length cannot be what fails.
    const std::vector<float> audio(160000, 0.0f);
    const auto output = processor.segmentChunk(audio, ScriptedDiariser::segmentationWithoutOutput(), 160000);
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().message, "Processing failed: Missing segments output from segmentation model");
}
