/*
 * Checks how EmbeddingExtractor turns speaker masks over one chunk into voice prints, using
 * scripted networks that read the voice out of coded audio. Results keep the order and number of
 * the masks: a mask too weak for the model still yields a row, filled with zeros. The low voice
 * gives a print along axis 0 and the high voice one along axis 1, so a print shows which frames
 * its mask let through.
 */
#include "ScriptedDiariser.h"

#include "online/EmbeddingExtractor.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace marlowave;

namespace {

// An empty vector passes as well, so the length of an embedding has to be checked apart from this.
bool allZero(const std::vector<float>& values)
{
    return std::all_of(values.begin(), values.end(), [](float v) { return v == 0.0f; });
}

// Frames 0-99 a low voice, 100-199 a high one, in coded audio.
std::vector<float> twoVoices()
{
    std::vector<int> classes(589, 1), voices(589, 0);
    std::fill(voices.begin(), voices.begin() + 100, 1);
    std::fill(voices.begin() + 100, voices.begin() + 200, 2);
    return ScriptedDiariser::codedAudio(classes, voices);
}

// The range first + count must stay within the 589 frames. At the default value of 1 the mask's
// sum equals count, and that sum is what the extractor compares with its minimum.
std::vector<float> maskOver(size_t first, size_t count, float value = 1.0f)
{
    std::vector<float> mask(589, 0.0f);
    std::fill_n(mask.begin() + std::ptrdiff_t(first), count, value);
    return mask;
}

}

TEST(EmbeddingExtractor, MasksBelowTheMinimumSkipTheModel)
{
    const auto models = ScriptedDiariser::make(ScriptedDiariser::Reading::coded);
    EmbeddingExtractor extractor(models.embedding);
    // The sums are 50, 9 and 10 against a minimum of 10, so the middle mask skips the model. The
    // third covers the high voice alone: if the first mask's frames 0 to 49 were still set, its
    // print would lean to the low voice.
    const std::vector<std::vector<float>> masks{maskOver(0, 50), maskOver(150, 9), maskOver(100, 10)};
    auto embeddings = extractor.extractEmbeddings(twoVoices(), masks, 10.0f);
    ASSERT_TRUE(embeddings) << embeddings.error().message;
    ASSERT_EQ(embeddings->size(), 3u);
    EXPECT_EQ(models.counters->embeddingRuns.load(), 2) << "a sum exactly at the minimum still runs the model";
    for (const auto& embedding : embeddings.value())
        EXPECT_EQ(embedding.size(), 256u);
    EXPECT_FLOAT_EQ(embeddings.value()[0][0], 1.0f);
    EXPECT_TRUE(allZero(embeddings.value()[1]));
    EXPECT_FLOAT_EQ(embeddings.value()[2][1], 1.0f) << "each mask is written alone, the previous one cleared";
    EXPECT_FLOAT_EQ(embeddings.value()[2][0], 0.0f);
}

TEST(EmbeddingExtractor, NoMasksNoWork)
{
    const auto models = ScriptedDiariser::make(ScriptedDiariser::Reading::coded);
    EmbeddingExtractor extractor(models.embedding);
    auto embeddings = extractor.extractEmbeddings(twoVoices(), {}, 10.0f);
    ASSERT_TRUE(embeddings);
    EXPECT_TRUE(embeddings->empty());
    EXPECT_EQ(models.counters->embeddingRuns.load(), 0);
}

TEST(EmbeddingExtractor, AMissingOutputGivesZerosAndAFailingModelFailsTheCall)
{
    // A model that runs but gives no output is treated like a skipped mask and yields zeros, so
    // the call succeeds. A model that returns an error fails the whole call, even with several
    // masks.
    auto counters = std::make_shared<ScriptedDiariser::Counters>();
    EmbeddingExtractor withoutOutput(ScriptedDiariser::embeddingWithoutOutput(counters));
    auto embeddings = withoutOutput.extractEmbeddings(twoVoices(), {maskOver(0, 50)}, 10.0f);
    ASSERT_TRUE(embeddings);
    EXPECT_EQ(counters->embeddingRuns.load(), 1);
    EXPECT_TRUE(allZero(embeddings.value()[0]));

    EmbeddingExtractor failing(ScriptedDiariser::failingEmbedding());
    auto failed = failing.extractEmbeddings(twoVoices(), {maskOver(0, 50), maskOver(100, 50)}, 10.0f);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "the scripted network refuses");
}

TEST(EmbeddingExtractor, RowsAreReadFromTheirOffset)
{
    const auto models = ScriptedDiariser::make(ScriptedDiariser::Reading::coded);
    EmbeddingExtractor extractor(models.embedding);
    // Filling each element with its own flat index makes the offset visible in the result: row 2
    // begins at 2 * 256 = 512 and ends at 767.
    auto output = mlrt::MultiArray::make({3, 256}, mlrt::ElementType::float32).value();
    for (std::int64_t i = 0; i < output.count(); ++i)
        output.setValue(i, double(i));
    const std::vector<float> row = extractor.readEmbeddingRow(output, 2);
    ASSERT_EQ(row.size(), 256u);
    EXPECT_FLOAT_EQ(row.front(), 512.0f);
    EXPECT_FLOAT_EQ(row.back(), 767.0f);
}
