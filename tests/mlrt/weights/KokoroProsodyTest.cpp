#include "KokoroReferenceModel.h"

#include "mlrt/kokoro/KokoroAlignment.h"
#include "mlrt/kokoro/KokoroLayers.h"
#include "mlrt/kokoro/KokoroProsody.h"

#include <gtest/gtest.h>

using namespace mlrt;

namespace {

// Against torch on the reference network, its tokens held for uneven frame counts; within 1e-4 of
// max(1, |value|), far below what a wrong weight, order or norm would give.
struct KokoroProsodyTest : ::testing::Test {
    void SetUp() override { ASSERT_EQ(reference.problem(), ""); }

    int64_t width() const { return reference.parameters().hidden + reference.parameters().style; }
    std::vector<int32_t> frameTokens() const { return KokoroAlignment::frameTokens(reference.integers("frames.npy")); }

    const KokoroReferenceModel& reference = KokoroReferenceModel::shared();
};

// The duration encoder over the projected text encoding, its features repeated per frame: what the
// prosody branch reads, the style appended to every frame.
TEST_F(KokoroProsodyTest, AlignedDurationFeaturesMatchTheReference)
{
    const KokoroHyperParameters& parameters = reference.parameters();
    const std::vector<int32_t> tokens = reference.integers("ids.npy");
    const std::vector<int32_t> frames = frameTokens();
    ReferenceGraph graph;
    ggml_tensor* encoding = graph.floats(reference.floats("encoding.npy"), {parameters.hidden, int64_t(tokens.size())});
    ggml_tensor* style = graph.floats(reference.prosodyStyle(), {parameters.style});
    ggml_tensor* frameInput = graph.integers(frames, {int64_t(frames.size())});
    ggml_context* ctx = graph.context();
    ggml_tensor* encoded = KokoroLayers::durationFeatures(ctx, *reference.weights(), parameters, encoding, style);
    ggml_tensor* aligned = ggml_get_rows(ctx, encoded, frameInput);
    auto values = graph.run({aligned});
    ASSERT_TRUE(values) << values.error().message;
    EXPECT_EQ(aligned->ne[0], width());
    expectClose(values.value()[0], channelsInnermost(reference.floats("aligned_duration.npy"), size_t(width())), 1e-4f);
}

// Both curves at twice the frame rate, from torch's aligned features.
TEST_F(KokoroProsodyTest, PitchAndEnergyCurvesMatchTheReference)
{
    const std::vector<float> aligned = channelsInnermost(reference.floats("aligned_duration.npy"), size_t(width()));
    const auto frames = int64_t(aligned.size()) / width();
    ReferenceGraph graph;
    ggml_tensor* input = graph.floats(aligned, {width(), frames});
    ggml_tensor* style = graph.floats(reference.prosodyStyle(), {reference.parameters().style});
    const KokoroProsody::Curves curves = KokoroProsody::curves(graph.context(), *reference.weights(), input, style);
    auto values = graph.run({curves.pitch, curves.energy});
    ASSERT_TRUE(values) << values.error().message;
    ASSERT_EQ(values.value()[0].size(), size_t(2 * frames));
    {
        SCOPED_TRACE("pitch");
        expectClose(values.value()[0], reference.floats("f0.npy"), 1e-4f);
    }
    {
        SCOPED_TRACE("energy");
        expectClose(values.value()[1], reference.floats("energy.npy"), 1e-4f);
    }
}

}
