/*
 * Checks the state a decoding window starts from and how each step changes it: array sizes, the
 * prompt built from the options, the prefilled cache, and the two masks. The padding mask opens
 * the positions the model may look at, 0 for visible, while the update mask marks the one slot the
 * next step writes. Both have to move together with the position, so most tests read them as plain
 * vectors after a fill, a rewind or an advance.
 */
#include "DecoderTestSupport.h"

using namespace sottovox;

namespace {

std::vector<int> updateMask(const DecodingInputs& inputs)
{
    std::vector<int> mask;
    for (int64_t q = 0; q < inputs.maxSequenceLength(); ++q)
        mask.push_back(int(inputs.kvCacheUpdateMask.value(q)));
    return mask;
}

std::vector<double> padding(const DecodingInputs& inputs)
{
    std::vector<double> mask;
    for (int64_t q = 0; q < inputs.maxSequenceLength(); ++q)
        mask.push_back(inputs.decoderKeyPaddingMask.value(q));
    return mask;
}

// Half-open: `to` itself is left out, and the result is empty when `to` isn't above `from`.
std::vector<int64_t> range(int64_t from, int64_t to)
{
    std::vector<int64_t> out;
    for (int64_t i = from; i < to; ++i)
        out.push_back(i);
    return out;
}

} // namespace

TEST(DecoderInputsTest, ArraysAreSizedFromTheModel)
{
    // The dimensions are embedding size, positions, audio frames and vocabulary, as the shapes
    // below show. The first three differ from one another, so swapped axes would be noticed.
    ScriptedDecoder scripted([](int64_t, int64_t) { return favour(ids::end); }, false, {6, 24, 30, ids::vocabulary});
    auto inputs = scripted.decoder->makeDecoderInputs({ids::start});
    ASSERT_TRUE(inputs);
    EXPECT_EQ(inputs->keyCache.shape(), (std::vector<int64_t>{1, 6, 1, 24}));
    EXPECT_EQ(inputs->alignmentWeights.shape(), (std::vector<int64_t>{24, 30}));
    EXPECT_EQ(padding(inputs.value())[0], 0);
    EXPECT_EQ(padding(inputs.value())[1], DecodingInputs::hidden);
    EXPECT_EQ(updateMask(inputs.value())[0], 1);

    // Without a model there is nothing to read the sizes from, and the caller gets an error
    // instead of empty arrays.
    TextDecoder empty;
    EXPECT_EQ(empty.makeDecoderInputs({ids::start}).error().message(), "Unable to determine kvCacheEmbedDim");
}

// One set of inputs serves all cases, so each fill must replace the prompt of the case before it
// and not add to it.
TEST(DecoderInputsTest, PromptAssemblyKeepsItsLimits)
{
    ScriptedDecoder scripted([](int64_t, int64_t) { return favour(ids::end); });
    TextDecoder& decoder = *scripted.decoder;
    auto inputs = decoder.makeDecoderInputs({ids::start}).value();

    struct Case {
        const char* name;
        DecodingOptions options;
        bool multilingual;
        std::vector<int64_t> prompt;
    };
    // 150 earlier tokens with two special ones among the last, which mustn't reach the prompt as
    // text.
    std::vector<int64_t> previous = range(0, 150);
    previous[140] = ids::time0;
    previous[145] = ids::end;
    std::vector<int64_t> expectedPrevious{ids::previous};
    // The cut to the last 111 tokens, 39 to 149, comes before the special ones are dropped, so 109
    // remain. Dropping them first would start the text at 37.
    for (int64_t t = 39; t < 150; ++t)
        if (t != 140 && t != 145)
            expectedPrevious.push_back(t);
    expectedPrevious.insert(expectedPrevious.end(), {ids::start, ids::english, ids::transcribe, ids::time0});
    std::vector<int64_t> expectedPrefix{ids::start, ids::english, ids::transcribe, ids::time0};
    // The prefix keeps its last 112 tokens, so of 0 to 112 only the 0 is lost.
    for (int64_t t = 1; t < 113; ++t)
        expectedPrefix.push_back(t);
    // An English-only model gets neither a language nor a task token, and an unknown language
    // falls back to English. Earlier text goes before the start token, a prefix after the
    // timestamp token.
    const Case cases[] = {
        {"english model", DecodingOptions{}, false, {ids::start, ids::time0}},
        {"without timestamps", DecodingOptions{.withoutTimestamps = true}, false, {ids::start, ids::noTimestamps}},
        {"unknown language", DecodingOptions{.task = DecodingTask::translate, .language = "xx"}, true,
         {ids::start, ids::english, ids::translate, ids::time0}},
        {"german", DecodingOptions{.language = "de"}, true, {ids::start, 50261, ids::transcribe, ids::time0}},
        {"previous text", DecodingOptions{.promptTokens = previous}, true, expectedPrevious},
        {"prefix of 113", DecodingOptions{.prefixTokens = range(0, 113)}, true, expectedPrefix},
    };
    for (const Case& c : cases) {
        decoder.isModelMultilingual = c.multilingual;
        ASSERT_FALSE(decoder.fillPromptInputs(inputs, c.options)) << c.name;
        EXPECT_EQ(inputs.initialPrompt, c.prompt) << c.name;
    }
    // With no options at all the prompt shrinks back to the start token, whatever the last case
    // left there.
    ASSERT_FALSE(decoder.fillPromptInputs(inputs, std::nullopt));
    EXPECT_EQ(inputs.initialPrompt, std::vector<int64_t>{ids::start});
}

TEST(DecoderInputsTest, PrefillFillsThreePositionsUnlessAPreviousTextIsGiven)
{
    ScriptedDecoder scripted([](int64_t, int64_t) { return favour(ids::end); }, true);
    auto inputs = scripted.decoder->makeDecoderInputs({ids::start}).value();
    ASSERT_FALSE(scripted.decoder->fillPromptInputs(inputs, DecodingOptions{}));
    EXPECT_EQ(inputs.position(), 3);
    // The scripted prefill writes 100 + p at position p, which tells its entries apart from the p
    // + 1 of a normal step.
    for (int64_t p = 0; p < 3; ++p)
        EXPECT_EQ(inputs.keyCache.valueAt({0, 2, 0, p}), 100 + p);
    // The next position to be fed, 3, is visible and is the only one open for writing.
    EXPECT_EQ(padding(inputs)[3], 0);
    EXPECT_EQ(padding(inputs)[4], DecodingInputs::hidden);
    EXPECT_EQ(updateMask(inputs), [] { std::vector<int> m(32, 0); m[3] = 1; return m; }());

    // Earlier text pushes the start, language and task tokens away from positions 0 to 2, where a
    // prefill would put them, so this window starts at 0 with no prefill.
    auto plain = scripted.decoder->makeDecoderInputs({ids::start}).value();
    ASSERT_FALSE(scripted.decoder->fillPromptInputs(plain, DecodingOptions{.promptTokens = std::vector<int64_t>{1, 2}}));
    EXPECT_EQ(plain.position(), 0);
}

TEST(DecoderInputsTest, RewindRestoresThePrefillMasks)
{
    auto inputs = DecodingInputs::make(4, 32, 20, {ids::start}).value();
    // Both masks get the opposite of a fresh state, so each entry that the rewind misses fails
    // below.
    inputs.decoderKeyPaddingMask.fill(0);
    inputs.kvCacheUpdateMask.fill(1);
    // 224 is more than the 32 positions, so the rewind also has to stop at the end of the arrays.
    inputs.rewindToPrefill(3, 224);
    EXPECT_EQ(inputs.position(), 3);
    for (int64_t q = 0; q < 32; ++q) {
        EXPECT_EQ(padding(inputs)[size_t(q)], q <= 3 ? 0 : DecodingInputs::hidden) << q;
        EXPECT_EQ(updateMask(inputs)[size_t(q)], q == 3 ? 1 : 0) << q;
    }
    inputs.kvCacheUpdateMask.fill(7);
    // With a length of 0 the position still moves, but no mask entry is rewritten: slot 5 keeps
    // its 7.
    inputs.rewindToPrefill(5, 0);
    EXPECT_EQ(inputs.position(), 5);
    EXPECT_EQ(updateMask(inputs)[5], 7);
}

TEST(DecoderInputsTest, StepUpdatesAreCopiedThroughStrides)
{
    auto inputs = DecodingInputs::make(3, 16, 5, {ids::start}).value();
    // Keys for positions 2 and 3 stored position-major: strides that are not the cache's own.
    auto backing = mlrt::MultiArray::make({2, 3}, mlrt::ElementType::float32).value();
    // Row r holds position r, so the backing reads 0, 1, 2, 10, 11, 12.
    for (int64_t i = 0; i < 6; ++i)
        backing.setValue(i, double(10 * (i / 3) + i % 3));
    // Strides of 1 along the embedding and 3 along the positions: element 2 of the second position
    // is at index 2 + 3 = 5, which holds 12. A copy that took the memory in plain order would mix
    // elements with positions.
    auto keys = backing.view({1, 3, 1, 2}, 0, {6, 1, 6, 3}).value();
    auto update = mlrt::MultiArray::make({1, 5}, mlrt::ElementType::float16).value();
    update.setValue(4, 0.5);
    // The view holds two positions, so a copy to position 2 fills 2 and 3.
    DecodingInputs::copyCacheUpdates(inputs.keyCache, keys, inputs.valueCache, keys, 2);
    for (int64_t e = 0; e < 3; ++e) {
        EXPECT_EQ(inputs.keyCache.valueAt({0, e, 0, 2}), double(e));
        EXPECT_EQ(inputs.valueCache.valueAt({0, e, 0, 3}), double(10 + e));
    }
    // A step at position 10 prepares position 11: its alignment goes to row 11, that position
    // becomes visible, and the write slot moves from 10 to 11.
    inputs.advance(10, keys, keys, &update);
    EXPECT_EQ(inputs.alignmentWeights.valueAt({11, 4}), 0.5);
    EXPECT_EQ(padding(inputs)[11], 0);
    EXPECT_EQ(updateMask(inputs)[10], 0);
    EXPECT_EQ(updateMask(inputs)[11], 1);
    inputs.advance(15, keys, keys, &update); // the last position: nothing written past the arrays
    EXPECT_EQ(updateMask(inputs)[15], 0);
}
