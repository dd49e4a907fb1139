// Which alignment heads a conversion records: whisper.cpp's preset for a published model's shape.
#include "mlrt/whisper/AlignmentHeads.h"

#include <gtest/gtest.h>

using namespace mlrt;

namespace {

// Checks that a model's alignment heads are recognised from its shape, with the file name as a
// help where two models share one, and that the recognised heads then replace the default rule.
// Each table row builds hyperparameters here, with one width and head count for encoder and
// decoder, and names the model and first head expected.
WhisperHyperParameters shaped(int64_t state, int64_t heads, int64_t audioLayers, int64_t textLayers, int64_t vocabulary, int64_t mels = 80)
{
    WhisperHyperParameters p;
    p.audioState = p.textState = state;
    p.audioHeads = p.textHeads = heads;
    p.audioLayers = audioLayers;
    p.textLayers = textLayers;
    p.vocabularySize = vocabulary;
    p.melCount = mels;
    return p;
}

struct Case {
    const char* name;
    WhisperHyperParameters parameters;
    const char* fileName;
    const char* model; // nullptr: not recognised
    // A decoder layer and a head in it, the first pair of the preset's flat list.
    std::vector<int64_t> firstHead;
};

// A vocabulary of 51864 marks the English-only models. Large v1 and v2 have the same shape, so
// without a telling file name neither is chosen; for the other models "model.bin" is enough.
const Case cases[] = {
    {"Tiny", shaped(384, 6, 4, 4, 51865), "ggml-tiny.bin", "tiny", {2, 2}},
    {"TinyEnglish", shaped(384, 6, 4, 4, 51864), "ggml-tiny.en.bin", "tiny.en", {1, 0}},
    {"Base", shaped(512, 8, 6, 6, 51865), "ggml-base-q5_1.bin", "base", {3, 1}},
    {"BaseEnglish", shaped(512, 8, 6, 6, 51864), "model.bin", "base.en", {3, 3}},
    {"LargeV1ByName", shaped(1280, 20, 32, 32, 51865), "ggml-large-v1.bin", "large-v1", {9, 19}},
    {"LargeV2ByName", shaped(1280, 20, 32, 32, 51865), "ggml-large-v2.bin", "large-v2", {10, 12}},
    {"LargeV1OrV2Unnamed", shaped(1280, 20, 32, 32, 51865), "model.bin", nullptr, {}},
    {"LargeV3", shaped(1280, 20, 32, 32, 51866, 128), "model.bin", "large-v3", {7, 0}},
    {"LargeV3Turbo", shaped(1280, 20, 32, 4, 51866, 128), "model.bin", "large-v3-turbo", {2, 4}},
    {"GeneratedTestModel", shaped(64, 2, 2, 3, 51865), "tiny.ggml", nullptr, {}},
    {"TinyWidthWithTooFewHeads", shaped(384, 2, 4, 4, 51865), "model.bin", nullptr, {}},
};

class AlignmentHeadsTest : public ::testing::TestWithParam<Case> {};

}

// The suffix comes from the case's name, which has to be letters and digits for gtest; model names
// such as "tiny.en" would not do.
INSTANTIATE_TEST_SUITE_P(Shapes, AlignmentHeadsTest, ::testing::ValuesIn(cases), [](const auto& tested) { return std::string(tested.param.name); });

TEST_P(AlignmentHeadsTest, RecognisesPublishedShapes)
{
    const Case& c = GetParam();
    const std::optional<AlignmentHeads> found = AlignmentHeads::recognise(c.parameters, c.fileName);
    if (!c.model) {
        EXPECT_FALSE(found) << found->model;
        EXPECT_NE(AlignmentHeads::note(found).find("not one whisper.cpp has a preset for"), std::string::npos);
        return;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->model, c.model);
    // Guards the copy of two elements below.
    ASSERT_GE(found->heads.size(), 2u);
    EXPECT_EQ(std::vector<int64_t>(found->heads.begin(), found->heads.begin() + 2), c.firstHead);
    EXPECT_NE(AlignmentHeads::note(found).find(c.model), std::string::npos);
}

TEST(AlignmentHeadsRule, TheModelsHeadsReplaceTheUpperHalfRule)
{
    WhisperHyperParameters p = shaped(384, 6, 4, 4, 51865);
    EXPECT_TRUE(p.alignedHeads(1).empty());
    EXPECT_EQ(p.alignedHeads(2), (std::vector<int64_t>{0, 1, 2, 3, 4, 5}));
    // Without a preset the upper half of the four layers counts: layers 2 and 3 with 6 heads each.
    EXPECT_EQ(p.alignedHeadCount(), 12);
    p.alignmentHeads = AlignmentHeads::recognise(p, "")->heads;
    // Layers without an aligned head may use fused attention, here the two lower ones.
    EXPECT_TRUE(p.crossAttentionFused(0));
    EXPECT_TRUE(p.crossAttentionFused(1));
    EXPECT_EQ(p.alignedHeads(2), (std::vector<int64_t>{2}));
    EXPECT_EQ(p.alignedHeads(3), (std::vector<int64_t>{0, 2, 3, 4, 5}));
    // One head in layer 2 and five in layer 3.
    EXPECT_EQ(p.alignedHeadCount(), 6);
}
