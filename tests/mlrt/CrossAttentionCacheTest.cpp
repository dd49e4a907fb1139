#include "ConvertedModelFixture.h"
#include "ResidentPages.h"
#include "TestArrays.h"

#include "mlrt/AvailableMemory.h"
#include "mlrt/GgufFile.h"
#include "mlrt/whisper/CrossAttentionCache.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mlrt;

namespace {

struct Decoder {
    WhisperHyperParameters parameters;
    std::shared_ptr<Weights> weights;
};

Decoder loadDecoder()
{
    const ConvertedModelFixture& fixture = ConvertedModelFixture::shared();
    const std::string path = fixture.model("TextDecoder") + "/coremldata.bin";
    GgufFile file = GgufFile::open(path).value();
    return {WhisperHyperParameters::read(file).value(), Weights::map(file, path, AvailableMemory::now()).value()};
}

// Every layer's keys and values of `entry` equal those of `expected`, byte for byte.
void expectSameProjection(const CrossAttentionCache::Entry& entry, const CrossAttentionCache::Entry& expected)
{
    ASSERT_EQ(entry.keys.size(), expected.keys.size());
    for (size_t layer = 0; layer < entry.keys.size(); ++layer) {
        EXPECT_EQ(std::memcmp(entry.keys[layer]->data, expected.keys[layer]->data, ggml_nbytes(expected.keys[layer])), 0)
            << "keys of layer " << layer;
        EXPECT_EQ(std::memcmp(entry.values[layer]->data, expected.values[layer]->data, ggml_nbytes(expected.values[layer])), 0)
            << "values of layer " << layer;
    }
}

}

// Window after window: the entry of an encoder output that is gone lends its memory to the next output,
// which gets the keys and values a fresh cache computes; an output still alive, or an entry a
// prediction still holds, keeps its own.
TEST(CrossAttentionCacheTest, ANewOutputTakesTheMemoryOfOneThatIsGone)
{
    ASSERT_EQ(ConvertedModelFixture::shared().problem(), "");
    const Decoder decoder = loadDecoder();
    CrossAttentionCache cache(decoder.parameters, decoder.weights, 2);
    CrossAttentionCache fresh(decoder.parameters, decoder.weights, 2);

    const void* firstMemory = nullptr;
    {
        const MultiArray first = TestArrays::randomEncoderOutput(1);
        firstMemory = cache.entryFor(first).value()->keys[0]->data;
    }
    const MultiArray second = TestArrays::randomEncoderOutput(2);
    const auto secondEntry = cache.entryFor(second).value();
    EXPECT_EQ(secondEntry->keys[0]->data, firstMemory);
    expectSameProjection(*secondEntry, *fresh.entryFor(second).value());

    const MultiArray third = TestArrays::randomEncoderOutput(3);
    const auto thirdEntry = cache.entryFor(third).value();
    EXPECT_NE(thirdEntry->keys[0]->data, secondEntry->keys[0]->data);
    expectSameProjection(*thirdEntry, *fresh.entryFor(third).value());

    std::shared_ptr<CrossAttentionCache::Entry> held;
    {
        const MultiArray fourth = TestArrays::randomEncoderOutput(4);
        held = cache.entryFor(fourth).value();
    }
    const MultiArray fifth = TestArrays::randomEncoderOutput(5);
    const auto fifthEntry = cache.entryFor(fifth).value();
    EXPECT_NE(fifthEntry->keys[0]->data, held->keys[0]->data);
    expectSameProjection(*held, *fresh.entryFor(TestArrays::randomEncoderOutput(4)).value());
    expectSameProjection(*fifthEntry, *fresh.entryFor(fifth).value());
}

// When another graph takes the memory the projection shares with the encoder, an entry whose encoder
// output is gone gives its pages back, and its memory then serves the next output as before; the entry
// of an output still alive keeps its keys and values.
TEST(CrossAttentionCacheTest, AnEntryWhoseOutputIsGoneGivesBackItsPagesAtTheNextTurn)
{
    ASSERT_EQ(ConvertedModelFixture::shared().problem(), "");
    const Decoder decoder = loadDecoder();
    CrossAttentionCache cache(decoder.parameters, decoder.weights, 2);
    CrossAttentionCache other(decoder.parameters, decoder.weights, 2);

    const MultiArray kept = TestArrays::randomEncoderOutput(1);
    const ggml_tensor* keptKeys = cache.entryFor(kept).value()->keys[0];
    const ggml_tensor* goneKeys = nullptr;
    {
        const MultiArray gone = TestArrays::randomEncoderOutput(2);
        goneKeys = cache.entryFor(gone).value()->keys[0];
    }
    const ResidentPages::Count before = ResidentPages::of(goneKeys->data, ggml_nbytes(goneKeys));
    ASSERT_GT(before.whole, 0u);
    EXPECT_EQ(before.resident, before.whole);

    ASSERT_TRUE(other.entryFor(TestArrays::randomEncoderOutput(3)));
    EXPECT_EQ(ResidentPages::of(goneKeys->data, ggml_nbytes(goneKeys)).resident, 0u);
    const ResidentPages::Count keptPages = ResidentPages::of(keptKeys->data, ggml_nbytes(keptKeys));
    EXPECT_EQ(keptPages.resident, keptPages.whole);
    expectSameProjection(*cache.entryFor(kept).value(), *other.entryFor(kept).value());

    const MultiArray next = TestArrays::randomEncoderOutput(4);
    const auto nextEntry = cache.entryFor(next).value();
    EXPECT_EQ(nextEntry->keys[0]->data, goneKeys->data);
    expectSameProjection(*nextEntry, *other.entryFor(next).value());
}

// A cache that is gone leaves nothing for the shared memory to run at the next turn.
TEST(CrossAttentionCacheTest, TheMemoryOutlivesACache)
{
    ASSERT_EQ(ConvertedModelFixture::shared().problem(), "");
    const Decoder decoder = loadDecoder();
    CrossAttentionCache other(decoder.parameters, decoder.weights, 2);
    {
        CrossAttentionCache cache(decoder.parameters, decoder.weights, 2);
        ASSERT_TRUE(cache.entryFor(TestArrays::randomEncoderOutput(1)));
    }
    const MultiArray output = TestArrays::randomEncoderOutput(2);
    ASSERT_TRUE(other.entryFor(output));
    CrossAttentionCache fresh(decoder.parameters, decoder.weights, 2);
    expectSameProjection(*other.entryFor(output).value(), *fresh.entryFor(output).value());
}
