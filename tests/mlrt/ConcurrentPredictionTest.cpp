/*
 * Runs the converted tiny decoder in three situations: from several threads at once, on arrays
 * whose rows have gaps between them, and on inputs it must refuse. Each test loads its own decoder
 * from the shared fixture and lets a DecoderState build a complete input set, which is used as it
 * is or copied with some features replaced. Expected answers come from plain predictions of the
 * same decoder, so no recorded numbers are needed.
 */
#include "ConvertedModelFixture.h"
#include "TestArrays.h"

#include "mlrt/Model.h"
#include "mlrt/whisper/DecoderState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace mlrt;

// Eight threads share one loaded decoder, each on its own encoder output and cache, half of them through
// the asynchronous call: every answer equals the one a lone synchronous call gives.
TEST(ConcurrentPredictionTest, SyncAndAsyncGiveTheSameAnswersFromEightThreads)
{
    ConvertedModelFixture& fixture = ConvertedModelFixture::shared();
    ASSERT_EQ(fixture.problem(), "");
    auto loaded = Model::load(fixture.model("TextDecoder"), ModelConfiguration{ComputeUnits::all, 1});
    ASSERT_TRUE(loaded) << loaded.error().message;
    const Model decoder = loaded.value();

    constexpr int threadCount = 8;
    std::vector<std::shared_ptr<DictionaryFeatureProvider>> inputs;
    std::vector<std::vector<float>> expected;
    for (int t = 0; t < threadCount; ++t) {
        DecoderState state = DecoderState::make(decoder.modelDescription()).value();
        // Tokens alternate between 50258 and 50259 while the encoder output argument cycles
        // through 0, 1 and 2. That gives six different inputs, and threads 6 and 7 repeat those of
        // threads 0 and 1.
        inputs.push_back(state.inputs(50258 + t % 2, 0, TestArrays::randomEncoderOutput(uint32_t(t % 3))));
        auto alone = decoder.predict(*inputs.back());
        ASSERT_TRUE(alone) << alone.error().message;
        expected.push_back(TestArrays::valuesOf(*alone.value().multiArray("logits")));
    }

    // Sized before the threads start, so each thread writes its own element without a lock and
    // nothing reallocates.
    std::vector<std::vector<float>> answers(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                auto result = t % 2 ? decoder.predictAsync(inputs[size_t(t)]).get() : decoder.predict(*inputs[size_t(t)]);
                if (!result)
                    return;
                answers[size_t(t)] = TestArrays::valuesOf(*result.value().multiArray("logits"));
                // Stopping at a wrong answer keeps it for the check after the join; a later round
                // would overwrite it.
                if (answers[size_t(t)] != expected[size_t(t)])
                    return;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < threadCount; ++t)
        EXPECT_EQ(answers[size_t(t)], expected[size_t(t)]) << "thread " << t;
}

TEST(ConcurrentPredictionTest, InputsWithPaddedRowsGiveTheContiguousAnswer)
{
    ConvertedModelFixture& fixture = ConvertedModelFixture::shared();
    ASSERT_EQ(fixture.problem(), "");
    // One thread: on a busy machine a graph of small nodes may run on fewer threads than asked, and sums split
    // another way round differently, so two runs agree exactly only on one thread.
    const Model decoder = Model::load(fixture.model("TextDecoder"), ModelConfiguration{ComputeUnits::cpuOnly, 1}).value();
    DecoderState state = DecoderState::make(decoder.modelDescription()).value();
    const MultiArray embeds = TestArrays::randomEncoderOutput(7);
    // Three steps fill cache positions 0 to 2, so the compared step at position 3 has earlier keys
    // and values to read.
    for (int32_t p = 0; p < 3; ++p)
        state.store(decoder.predict(*state.inputs(50258 + p, p, embeds)).value(), p);
    auto contiguous = decoder.predict(*state.inputs(440, 3, embeds));
    ASSERT_TRUE(contiguous);

    // The same caches and encoder output with every row padded to a multiple of 16 elements.
    std::vector<std::vector<uint16_t>> memories;
    // Copies an array into padded rows: a last dimension of 1500 becomes (1500 + 15) / 16 * 16 =
    // 1504, so shape {1, 64, 1, 1500} gets strides {96256, 1504, 1504, 1}. A row of 224 is already
    // a multiple and gains nothing. The wrapped array points into memories, which must outlive the
    // prediction; growing the outer vector moves the inner ones but leaves their buffers in place.
    auto padded = [&memories](const MultiArray& source) {
        const std::vector<int64_t>& shape = source.shape();
        const int64_t row = (shape.back() + 15) / 16 * 16;
        const int64_t rows = source.count() / shape.back();
        // 0x7C00 is infinity in half precision, so a sum that took in padding would not match the
        // contiguous answer.
        memories.emplace_back(size_t(rows * row), uint16_t(0x7C00));
        std::vector<int64_t> strides(shape.size(), 1);
        strides[shape.size() - 2] = row;
        for (size_t i = shape.size() - 2; i-- > 0;)
            strides[i] = strides[i + 1] * shape[i + 1];
        MultiArray copy = MultiArray::wrap(memories.back().data(), shape, ElementType::float16, strides).value();
        for (int64_t i = 0; i < source.count(); ++i)
            copy.setValue(i, source.value(i));
        return copy;
    };
    auto provider = state.inputs(440, 3, embeds);
    std::map<std::string, FeatureValue> features = provider->features();
    // The names are already in the map, where a plain insert would keep the contiguous arrays.
    for (const char* name : {"key_cache", "value_cache", "encoder_output_embeds", "decoder_key_padding_mask"})
        features.insert_or_assign(name, FeatureValue(padded(features.at(name).multiArray())));
    auto strided = decoder.predict(DictionaryFeatureProvider(features));
    ASSERT_TRUE(strided) << strided.error().message;
    EXPECT_EQ(TestArrays::valuesOf(*strided.value().multiArray("logits")), TestArrays::valuesOf(*contiguous.value().multiArray("logits")));
    EXPECT_EQ(TestArrays::valuesOf(*strided.value().multiArray("key_cache_updates")),
              TestArrays::valuesOf(*contiguous.value().multiArray("key_cache_updates")));
}

TEST(ConcurrentPredictionTest, BadDecoderInputsAreRefused)
{
    ConvertedModelFixture& fixture = ConvertedModelFixture::shared();
    ASSERT_EQ(fixture.problem(), "");
    const Model decoder = Model::load(fixture.model("TextDecoder")).value();
    DecoderState state = DecoderState::make(decoder.modelDescription()).value();
    const MultiArray embeds = TestArrays::randomEncoderOutput(1);
    struct Case {
        const char* label;
        int32_t token;
        int32_t position;
    };
    for (const Case& c : {Case{"token past the vocabulary", 51865, 0}, Case{"negative token", -1, 0},
                          Case{"position past the context", 0, 448}}) {
        const auto result = decoder.predict(*state.inputs(c.token, c.position, embeds));
        ASSERT_FALSE(result) << c.label;
        EXPECT_EQ(result.error().code, Error::Code::invalidInput);
    }
    auto provider = state.inputs(50258, 0, embeds);
    std::map<std::string, FeatureValue> features = provider->features();
    features.insert_or_assign("kv_cache_update_mask", FeatureValue(MultiArray::make({1, 224}, ElementType::int32).value()));
    EXPECT_FALSE(decoder.predict(DictionaryFeatureProvider(features)));
    // Starting again from the good features leaves the cache, one short at 223, as the one thing
    // wrong, so the message has to name it.
    features = provider->features();
    features.insert_or_assign("key_cache", FeatureValue(MultiArray::make({1, 192, 1, 223}, ElementType::float16).value()));
    const auto wrongShape = decoder.predict(DictionaryFeatureProvider(features));
    ASSERT_FALSE(wrongShape);
    EXPECT_NE(wrongShape.error().message.find("key_cache"), std::string::npos);
    features.erase("key_cache");
    EXPECT_FALSE(decoder.predict(DictionaryFeatureProvider(features)));
}
