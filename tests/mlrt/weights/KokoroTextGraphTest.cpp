#include "PythonReference.h"

#include "mlrt/ComputeGraph.h"
#include "mlrt/GgufFile.h"
#include "mlrt/kokoro/KokoroAlignment.h"
#include "mlrt/kokoro/KokoroCheckpoint.h"
#include "mlrt/kokoro/KokoroLayers.h"
#include "mlrt/kokoro/KokoroModelWriter.h"
#include "mlrt/kokoro/KokoroTextGraph.h"
#include "mlrt/torch/NpyArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

using namespace mlrt;

namespace {

const std::vector<std::string> textParts{"bert", "bert_encoder", "predictor", "text_encoder"};

std::vector<float> npyFloats(const std::string& path)
{
    Result<StoredTensor> array = NpyArray::open(path);
    return array ? array.value().toFloat() : std::vector<float>{};
}

// A small random network in the published checkpoint layout, its durations from torch, converted once.
struct KokoroTextGraphTest : ::testing::Test {
    static void SetUpTestSuite()
    {
        python = new PythonReference;
        problem = python->run("kokoro_reference.py", {python->folder()});
        if (!problem.empty())
            return;
        Result<KokoroHyperParameters> parameters = KokoroHyperParameters::fromConfig(python->path("config.json"));
        Result<KokoroCheckpoint> checkpoint = KokoroCheckpoint::read(python->path("kokoro.pth"), textParts);
        if (!parameters || !checkpoint) {
            problem = parameters ? checkpoint.error().message : parameters.error().message;
            return;
        }
        ModelDescription description;
        description.family = "kokoro.text";
        if (Status written = KokoroModelWriter::write(checkpoint.value(), parameters.value(), description, python->path("model"));
            !written)
            problem = written.error().message;
    }
    static void TearDownTestSuite() { delete python; }
    void SetUp() override { ASSERT_EQ(problem, ""); }

    // The converted file's sizes and weights, read back the way a loaded model reads them.
    static bool converted(KokoroHyperParameters& parameters, std::shared_ptr<Weights>& weights)
    {
        Result<GgufFile> file = GgufFile::open(python->path("model/coremldata.bin"));
        EXPECT_TRUE(file) << (file ? "" : file.error().message);
        if (!file)
            return false;
        Result<KokoroHyperParameters> sizes = KokoroHyperParameters::fromFile(file.value());
        Result<std::shared_ptr<Weights>> mapped = Weights::map(file.value());
        EXPECT_TRUE(sizes && mapped);
        if (!sizes || !mapped)
            return false;
        parameters = sizes.value();
        weights = mapped.value();
        return true;
    }

    static std::unique_ptr<KokoroTextGraph> graph()
    {
        KokoroHyperParameters parameters;
        std::shared_ptr<Weights> weights;
        if (!converted(parameters, weights))
            return nullptr;
        return std::make_unique<KokoroTextGraph>(parameters, weights, 2);
    }

    static std::vector<int32_t> integers(const std::string& name)
    {
        std::vector<int32_t> values;
        for (const float v : npyFloats(python->path(name)))
            values.push_back(int32_t(v));
        return values;
    }
    static std::vector<int32_t> ids() { return integers("ids.npy"); }

    // The prosody half of the voice row the reference used.
    static std::vector<float> style()
    {
        const std::vector<float> row = npyFloats(python->path("ref_s.npy"));
        return std::vector<float>(row.begin() + long(row.size() / 2), row.end());
    }

    static PythonReference* python;
    static std::string problem;
};

PythonReference* KokoroTextGraphTest::python = nullptr;
std::string KokoroTextGraphTest::problem;

// Durations within 1e-4 frames of torch's: far below the 0.5 that would change a rounded frame count.
TEST_F(KokoroTextGraphTest, DurationsMatchTheReferenceNetwork)
{
    std::unique_ptr<KokoroTextGraph> text = graph();
    ASSERT_TRUE(text);
    const std::vector<float> expected = npyFloats(python->path("durations.npy"));
    const float speed = npyFloats(python->path("speed.npy")).at(0);
    for (int run = 0; run < 2; ++run) {
        Result<std::vector<float>> durations = text->durations(ids(), style(), speed);
        ASSERT_TRUE(durations) << durations.error().message;
        ASSERT_EQ(durations.value().size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(durations.value()[i], expected[i], 1e-4f) << "token " << i << ", run " << run;
    }
}

// The acoustic side's text encoder, its features repeated by uneven frame counts, against torch's
// features times the alignment matrix.
TEST_F(KokoroTextGraphTest, AlignedTextFeaturesMatchTheReferenceNetwork)
{
    KokoroHyperParameters parameters;
    std::shared_ptr<Weights> weights;
    ASSERT_TRUE(converted(parameters, weights));
    const std::vector<int32_t> tokens = ids();
    const std::vector<int32_t> frameTokens = KokoroAlignment::frameTokens(integers("frames.npy"));
    ComputeGraph graph(2);
    ggml_tensor* idsInput = graph.input(GGML_TYPE_I32, {int64_t(tokens.size())}, "ids");
    ggml_tensor* framesInput = graph.input(GGML_TYPE_I32, {int64_t(frameTokens.size())}, "frame_tokens");
    ggml_tensor* features = KokoroLayers::alignedTextFeatures(graph.context(), *weights, parameters, idsInput, framesInput);
    ASSERT_TRUE(graph.finish({features}));
    std::memcpy(idsInput->data, tokens.data(), tokens.size() * sizeof(int32_t));
    std::memcpy(framesInput->data, frameTokens.data(), frameTokens.size() * sizeof(int32_t));
    ASSERT_TRUE(graph.compute());

    const std::vector<float> expected = npyFloats(python->path("asr.npy"));  // [hidden, frames]
    const auto frames = int64_t(frameTokens.size());
    ASSERT_EQ(features->ne[0], parameters.hidden);
    ASSERT_EQ(features->ne[1], frames);
    const auto* values = static_cast<const float*>(features->data);
    for (int64_t c = 0; c < parameters.hidden; ++c)
        for (int64_t f = 0; f < frames; ++f)
            EXPECT_NEAR(values[f * parameters.hidden + c], expected[size_t(c * frames + f)], 1e-4f) << "channel " << c << ", frame " << f;
}

// The pitch branch's three residual blocks (the middle one halving the channels and doubling the frame
// rate) against torch's.
TEST_F(KokoroTextGraphTest, ResidualBlocksMatchTheReferenceNetwork)
{
    KokoroHyperParameters parameters;
    std::shared_ptr<Weights> weights;
    ASSERT_TRUE(converted(parameters, weights));
    Result<StoredTensor> input = NpyArray::open(python->path("prosody_in.npy"));  // [hidden, frames]
    ASSERT_TRUE(input);
    const int64_t frames = input.value().shape()[1];
    ComputeGraph graph(2);
    ggml_tensor* x = graph.input(GGML_TYPE_F32, {frames, parameters.hidden}, "x");
    ggml_tensor* styleInput = graph.input(GGML_TYPE_F32, {parameters.style}, "style");
    ggml_context* ctx = graph.context();
    ggml_tensor* y = ggml_cont(ctx, ggml_transpose(ctx, x));
    for (int block = 0; block < 3; ++block)
        y = KokoroLayers::adaInResidualBlock(ctx, *weights, y, styleInput, "predictor.F0." + std::to_string(block), block == 1);
    y = ggml_cont(ctx, ggml_transpose(ctx, y));
    ASSERT_TRUE(graph.finish({y}));
    const std::vector<float> values = input.value().toFloat();
    const std::vector<float> prosody = style();
    std::memcpy(x->data, values.data(), values.size() * sizeof(float));
    std::memcpy(styleInput->data, prosody.data(), prosody.size() * sizeof(float));
    ASSERT_TRUE(graph.compute());

    const std::vector<float> expected = npyFloats(python->path("prosody_out.npy"));  // [hidden / 2, 2 frames]
    ASSERT_EQ(y->ne[0], 2 * frames);
    ASSERT_EQ(y->ne[1], parameters.hidden / 2);
    const auto* out = static_cast<const float*>(y->data);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-4f) << "value " << i;
}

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
        Result<std::vector<float>> durations = text->durations(c.ids, c.style, c.speed);
        ASSERT_FALSE(durations);
        EXPECT_EQ(durations.error().code, Error::Code::invalidInput);
    }
}

// The converter's names lose the data-parallel prefix, and a weight-normed pair becomes the weight
// torch itself computes when the norm is removed.
TEST_F(KokoroTextGraphTest, CheckpointNamesAreStrippedAndWeightNormsFolded)
{
    Result<KokoroCheckpoint> checkpoint = KokoroCheckpoint::read(python->path("kokoro.pth"), textParts);
    ASSERT_TRUE(checkpoint) << checkpoint.error().message;
    for (const auto& [name, tensor] : checkpoint.value().tensors()) {
        EXPECT_EQ(name.find("module."), std::string::npos) << name;
        EXPECT_EQ(name.find("weight_g"), std::string::npos) << name;
        EXPECT_EQ(name.find("weight_v"), std::string::npos) << name;
    }
    Result<const KokoroCheckpoint::Tensor*> folded = checkpoint.value().take("text_encoder.cnn.0.0.weight", {12, 12, 5});
    ASSERT_TRUE(folded) << folded.error().message;
    const std::vector<float> expected = npyFloats(python->path("folded_conv.npy"));
    ASSERT_EQ(folded.value()->values.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(folded.value()->values[i], expected[i], 1e-5f) << i;
    EXPECT_FALSE(checkpoint.value().take("text_encoder.cnn.0.0.weight", {12, 12, 3}));
}

TEST_F(KokoroTextGraphTest, MissingPartsAndSettingsAreNamed)
{
    Result<KokoroCheckpoint> checkpoint = KokoroCheckpoint::read(python->path("kokoro.pth"), {"bert", "decoder"});
    ASSERT_FALSE(checkpoint);
    EXPECT_NE(checkpoint.error().message.find("\"decoder\""), std::string::npos) << checkpoint.error().message;

    std::ofstream(python->path("partial.json")) << R"({"n_token": 40, "hidden_dim": 12, "plbert": {"hidden_size": 16}})";
    Result<KokoroHyperParameters> parameters = KokoroHyperParameters::fromConfig(python->path("partial.json"));
    ASSERT_FALSE(parameters);
    EXPECT_NE(parameters.error().message.find("plbert.num_attention_heads"), std::string::npos) << parameters.error().message;
}

}
