#include "ConvertedModelFixture.h"
#include "TestArrays.h"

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
    GgufFile file = GgufFile::open(fixture.model("TextDecoder") + "/coremldata.bin").value();
    return {WhisperHyperParameters::read(file).value(), Weights::map(file).value()};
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
