/*
 * Compares the text side of Kokoro with arrays torch wrote for the same small network, then checks
 * how bad input and incomplete files are refused. The fixture gives the tests one shared reference
 * model and stops them if it could not be made. Durations go through KokoroTextGraph, while the
 * feature and residual block tests assemble a ComputeGraph from KokoroLayers: declare the inputs,
 * finish the graph, copy the values in, compute, then read the output. The checkpoint tests read
 * the torch file directly, without the converted weights.
 */
#include "KokoroReferenceModel.h"

#include "mlrt/ComputeGraph.h"
#include "mlrt/kokoro/KokoroAlignment.h"
#include "mlrt/kokoro/KokoroCheckpoint.h"
#include "mlrt/kokoro/KokoroLayers.h"
#include "mlrt/kokoro/KokoroTextGraph.h"
#include "mlrt/torch/NpyArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

using namespace mlrt;

namespace {

const std::vector<std::string> textParts{"bert", "bert_encoder", "predictor", "text_encoder"};

// The reference network from torch with its durations, converted once.
struct KokoroTextGraphTest : ::testing::Test {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to use weights
    // that were not loaded.
    void SetUp() override { ASSERT_EQ(reference.problem(), ""); }

    std::unique_ptr<KokoroTextGraph> graph() const
    {
        return std::make_unique<KokoroTextGraph>(reference.parameters(), reference.weights(), 2);
    }
    std::vector<int32_t> ids() const { return reference.integers("ids.npy"); }
    std::vector<float> style() const { return reference.prosodyStyle(); }

    // GoogleTest makes a new fixture for each test; holding a reference keeps them on the one
    // converted model.
    const KokoroReferenceModel& reference = KokoroReferenceModel::shared();
};

// Durations within 1e-4 frames of torch's: far below the 0.5 that would change a rounded frame count.
TEST_F(KokoroTextGraphTest, DurationsMatchTheReferenceNetwork)
{
    std::unique_ptr<KokoroTextGraph> text = graph();
    ASSERT_TRUE(text);
    const std::vector<float> expected = reference.floats("durations.npy");
    const float speed = reference.floats("speed.npy").at(0);
    // The second run on the same object shows that nothing left over from the first changes the
    // result.
    for (int run = 0; run < 2; ++run) {
        Result<KokoroTextGraph::Durations> durations = text->durations(ids(), style(), speed);
        ASSERT_TRUE(durations) << durations.error().message;
        // Fatal, since the loop below indexes both arrays by the expected size.
        ASSERT_EQ(durations.value().frames.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(durations.value().frames[i], expected[i], 1e-4f) << "token " << i << ", run " << run;
    }
}

// The acoustic side's text encoder, its features repeated by uneven frame counts, against torch's
// features times the alignment matrix.
TEST_F(KokoroTextGraphTest, AlignedTextFeaturesMatchTheReferenceNetwork)
{
    const KokoroHyperParameters& parameters = reference.parameters();
    const Weights& weights = *reference.weights();
    const std::vector<int32_t> tokens = ids();
    // Holds one entry per frame instead of one per token, so its length is the frame count the
    // features must have.
    const std::vector<int32_t> frameTokens = KokoroAlignment::frameTokens(reference.integers("frames.npy"));
    ComputeGraph graph(2);
    ggml_tensor* idsInput = graph.input(GGML_TYPE_I32, {int64_t(tokens.size())}, "ids");
    ggml_tensor* framesInput = graph.input(GGML_TYPE_I32, {int64_t(frameTokens.size())}, "frame_tokens");
    ggml_tensor* features = KokoroLayers::alignedTextFeatures(graph.context(), weights, parameters, idsInput, framesInput);
    ASSERT_TRUE(graph.finish({features}));
    std::memcpy(idsInput->data, tokens.data(), tokens.size() * sizeof(int32_t));
    std::memcpy(framesInput->data, frameTokens.data(), frameTokens.size() * sizeof(int32_t));
    ASSERT_TRUE(graph.compute());

    const std::vector<float> expected = reference.floats("asr.npy");  // [hidden, frames]
    const auto frames = int64_t(frameTokens.size());
    ASSERT_EQ(features->ne[0], parameters.hidden);
    ASSERT_EQ(features->ne[1], frames);
    const auto* values = static_cast<const float*>(features->data);
    // The graph keeps channels innermost, the reference stores one channel after another. With 12
    // channels and 20 frames, channel 3 of frame 5 is read at 5 * 12 + 3 = 63 and compared with
    // position 3 * 20 + 5 = 65.
    for (int64_t c = 0; c < parameters.hidden; ++c)
        for (int64_t f = 0; f < frames; ++f)
            EXPECT_NEAR(values[f * parameters.hidden + c], expected[size_t(c * frames + f)], 1e-4f) << "channel " << c << ", frame " << f;
}

// The pitch branch's three residual blocks (the middle one halving the channels and doubling the frame
// rate) against torch's.
TEST_F(KokoroTextGraphTest, ResidualBlocksMatchTheReferenceNetwork)
{
    const KokoroHyperParameters& parameters = reference.parameters();
    const Weights& weights = *reference.weights();
    Result<StoredTensor> input = NpyArray::open(reference.path("prosody_in.npy"));  // [hidden, frames]
    ASSERT_TRUE(input);
    const int64_t frames = input.value().shape()[1];
    ComputeGraph graph(2);
    // ggml lists the innermost extent first, so {frames, hidden} is the stored [hidden, frames]
    // array and its values can be copied in without reordering.
    ggml_tensor* x = graph.input(GGML_TYPE_F32, {frames, parameters.hidden}, "x");
    ggml_tensor* styleInput = graph.input(GGML_TYPE_F32, {parameters.style}, "style");
    ggml_context* ctx = graph.context();
    // The blocks take channels innermost. A ggml transpose only swaps extents and strides;
    // ggml_cont then lays the values out contiguously in the new order.
    ggml_tensor* y = ggml_cont(ctx, ggml_transpose(ctx, x));
    // Each block feeds the next, and only block 1 resamples.
    for (int block = 0; block < 3; ++block)
        y = KokoroLayers::adaInResidualBlock(ctx, weights, y, styleInput, "predictor.F0." + std::to_string(block), block == 1);
    // Back to time innermost, the reference's order, so the comparison below can walk both arrays
    // with one index.
    y = ggml_cont(ctx, ggml_transpose(ctx, y));
    ASSERT_TRUE(graph.finish({y}));
    const std::vector<float> values = input.value().toFloat();
    const std::vector<float> prosody = style();
    std::memcpy(x->data, values.data(), values.size() * sizeof(float));
    std::memcpy(styleInput->data, prosody.data(), prosody.size() * sizeof(float));
    ASSERT_TRUE(graph.compute());

    const std::vector<float> expected = reference.floats("prosody_out.npy");  // [hidden / 2, 2 frames]
    // Doubled frames and halved channels leave the number of values unchanged; checking both
    // extents first keeps the loop inside the output.
    ASSERT_EQ(y->ne[0], 2 * frames);
    ASSERT_EQ(y->ne[1], parameters.hidden / 2);
    const auto* out = static_cast<const float*>(y->data);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-4f) << "value " << i;
}

// Refusals have to arrive as an invalidInput error from durations, not as a crash or a wrong
// result. One network serves all the cases in turn.
TEST_F(KokoroTextGraphTest, BadInputsAreRefused)
{
    std::unique_ptr<KokoroTextGraph> text = graph();
    ASSERT_TRUE(text);
    const std::vector<int32_t> good = ids();
    struct Case {
        const char* name;
        std::vector<int32_t> ids;
        std::vector<float> style;
        float speed;
    };
    // Each row spoils one argument and keeps the others usable, so the refusal points at the named
    // one. NaN has its own row because a check such as speed <= 0 is false for it.
    const std::vector<Case> cases{
        {"no tokens", {}, style(), 1.0f},
        {"id past the vocabulary", {0, 40, 0}, style(), 1.0f},
        {"negative id", {0, -1, 0}, style(), 1.0f},
        {"more tokens than positions", std::vector<int32_t>(33, 1), style(), 1.0f},
        {"short style", good, std::vector<float>(5, 0.0f), 1.0f},
        {"zero speed", good, style(), 0.0f},
        {"speed not a number", good, style(), std::nanf("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<KokoroTextGraph::Durations> durations = text->durations(c.ids, c.style, c.speed);
        ASSERT_FALSE(durations);
        EXPECT_EQ(durations.error().code, Error::Code::invalidInput);
    }
}

// The converter's names lose the data-parallel prefix, and a weight-normed pair becomes the weight
// torch itself computes when the norm is removed.
TEST_F(KokoroTextGraphTest, CheckpointNamesAreStrippedAndWeightNormsFolded)
{
    Result<KokoroCheckpoint> checkpoint = KokoroCheckpoint::read(reference.path("kokoro.pth"), textParts);
    ASSERT_TRUE(checkpoint) << checkpoint.error().message;
    for (const auto& [name, tensor] : checkpoint.value().tensors()) {
        EXPECT_EQ(name.find("module."), std::string::npos) << name;
        EXPECT_EQ(name.find("weight_g"), std::string::npos) << name;
        EXPECT_EQ(name.find("weight_v"), std::string::npos) << name;
    }
    // Torch's weight norm stores a magnitude g and a direction v, and the weight is g * v / |v|.
    // The requested shape is part of the lookup.
    Result<const KokoroCheckpoint::Tensor*> folded = checkpoint.value().take("text_encoder.cnn.0.0.weight", {12, 12, 5});
    ASSERT_TRUE(folded) << folded.error().message;
    const std::vector<float> expected = reference.floats("folded_conv.npy");
    ASSERT_EQ(folded.value()->values.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(folded.value()->values[i], expected[i], 1e-5f) << i;
    // Same name, but a last extent of 3 where the tensor has 5.
    EXPECT_FALSE(checkpoint.value().take("text_encoder.cnn.0.0.weight", {12, 12, 3}));
}

TEST_F(KokoroTextGraphTest, MissingPartsAndSettingsAreNamed)
{
    // "bert" is in the file, as the test above shows, so the error has to single out the other
    // part.
    Result<KokoroCheckpoint> checkpoint = KokoroCheckpoint::read(reference.path("kokoro.pth"), {"bert", "vocoder"});
    ASSERT_FALSE(checkpoint);
    EXPECT_NE(checkpoint.error().message.find("\"vocoder\""), std::string::npos) << checkpoint.error().message;

    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before fromConfig reads it.
    std::ofstream(reference.path("partial.json")) << R"({"n_token": 40, "hidden_dim": 12, "plbert": {"hidden_size": 16}})";
    Result<KokoroHyperParameters> parameters = KokoroHyperParameters::fromConfig(reference.path("partial.json"));
    ASSERT_FALSE(parameters);
    // The plbert object is there but lacks this key, so the message must give the nested path and
    // not just the section.
    EXPECT_NE(parameters.error().message.find("plbert.num_attention_heads"), std::string::npos) << parameters.error().message;
}

}
