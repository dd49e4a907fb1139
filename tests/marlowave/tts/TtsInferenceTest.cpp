// The array pool, the model cache and its context, chunk planning, chunk inference and joining.
#include "../LogRecorder.h"
#include "FakeKokoroModel.h"
#include "marlowave/tts/KokoroContext.h"
#include "marlowave/tts/KokoroModelCache.h"
#include "marlowave/tts/KokoroSynthesizer.h"
#include "marlowave/tts/MultiArrayPool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace marlowave;

TEST(MultiArrayPool, ReusesExactShapesLastInFirstOut)
{
    MultiArrayPool pool;
    auto first = pool.take({1, 124}, mlrt::ElementType::int32, false).value();
    auto second = pool.take({1, 124}, mlrt::ElementType::int32, false).value();
    static_cast<std::int32_t*>(first.data())[0] = 7;
    pool.giveBack(first, false);
    // The flag asks for a zero fill on return. The second array goes back last, so it must come
    // out first.
    pool.giveBack(second, true);
    EXPECT_EQ(pool.take({1, 124}, mlrt::ElementType::int32, false).value().data(), second.data());
    const auto again = pool.take({1, 124}, mlrt::ElementType::int32, false).value();
    EXPECT_EQ(again.data(), first.data());
    EXPECT_EQ(static_cast<std::int32_t*>(again.data())[0], 7);  // kept without a zero fill
    EXPECT_NE(pool.take({1, 125}, mlrt::ElementType::int32, false).value().data(), first.data());

    static_cast<std::int32_t*>(first.data())[0] = 9;
    pool.giveBack(first, true);
    EXPECT_EQ(static_cast<std::int32_t*>(pool.take({1, 124}, mlrt::ElementType::int32, false).value().data())[0], 0);

    pool.giveBack(pool.take({1, 9}, mlrt::ElementType::float32, true).value(), false);
    // Warming up fills to a total rather than adding: with one array already free, asking for 3
    // leaves 3, not 4.
    ASSERT_FALSE(pool.warmUp({1, 9}, mlrt::ElementType::float32, 3, true));
    EXPECT_EQ(pool.freeCount({1, 9}, mlrt::ElementType::float32), 3u);
    ASSERT_FALSE(pool.warmUp({1, 9}, mlrt::ElementType::float32, 2, true));
    ASSERT_FALSE(pool.warmUp({1, 9}, mlrt::ElementType::float32, 0, true));
    EXPECT_EQ(pool.freeCount({1, 9}, mlrt::ElementType::float32), 3u);
}

TEST(KokoroModelCache, ServesPreloadedModelsAndReadsTheirShapes)
{
    auto script = std::make_shared<FakeKokoroScript>();
    int downloads = 0;
    KokoroModelCache cache([&](const std::set<TtsVariant>&) {
        ++downloads;
        return Result<TtsModels>(TtsModels{});
    });
    // One model declares no shapes and the other 249 tokens with width 128. The first falls back
    // to 124 tokens, and the width comes from the model that states one.
    cache.registerPreloadedModels({{TtsVariant::fiveSecond, fakeKokoroModel(script, 0, 0)},
                                   {TtsVariant::fifteenSecond, fakeKokoroModel(script, 249, 128)}});
    LogRecorder log;
    ASSERT_FALSE(cache.loadModelsIfNeeded(std::set<TtsVariant>{}));
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(downloads, 0);
    EXPECT_EQ(cache.tokenLength(TtsVariant::fiveSecond).value(), 124);
    EXPECT_EQ(cache.tokenLength(TtsVariant::fifteenSecond).value(), 249);
    EXPECT_EQ(cache.referenceEmbeddingDimension().value(), 128);
}

TEST(KokoroModelCache, NamesTheModelADownloadDidNotDeliver)
{
    auto script = std::make_shared<FakeKokoroScript>();
    KokoroModelCache cache([&](const std::set<TtsVariant>& variants) {
        EXPECT_EQ(variants.size(), 2u);
        TtsModels models;
        models.kokoroModels.emplace(TtsVariant::fiveSecond, fakeKokoroModel(script, 124, 0));
        return Result<TtsModels>(models);
    });
    const Status status = cache.loadModelsIfNeeded();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->message, "Model kokoro_21_15s.mlmodelc not found");
    // The model that did arrive stays usable although the load as a whole failed.
    EXPECT_EQ(cache.tokenLength(TtsVariant::fiveSecond).value(), 124);
    EXPECT_EQ(cache.referenceEmbeddingDimension().value(), 256);  // the only model, without a "ref_s" shape

    LogRecorder log;
    KokoroModelCache both([&](const std::set<TtsVariant>&) {
        TtsModels models;
        models.kokoroModels.emplace(TtsVariant::fiveSecond, fakeKokoroModel(script, 124, 0));
        models.kokoroModels.emplace(TtsVariant::fifteenSecond, fakeKokoroModel(script, 249, 0));
        return Result<TtsModels>(models);
    });
    ASSERT_FALSE(both.loadModelsIfNeeded());
    EXPECT_EQ(log.messages(AppLogger::Level::info).back(), "Kokoro models ready: [15s, 5s]");
}

TEST(KokoroContext, OperationsOutsideAContextFailWithItsMessage)
{
    const std::string expected = "Processing failed: " + KokoroSynthesizer::modelCacheMessage;
    // With no context in force there is no cache to ask, so each call must return an error instead
    // of dereferencing a null pointer.
    EXPECT_EQ(KokoroSynthesizer::prepareModels(std::nullopt)->message, expected);
    EXPECT_EQ(KokoroSynthesizer::model(TtsVariant::fiveSecond).error().message, expected);
    EXPECT_EQ(KokoroSynthesizer::tokenCapacities(std::nullopt).error().message, expected);
    EXPECT_EQ(KokoroSynthesizer::prepareLexiconAssets()->message, "Processing failed: " + KokoroSynthesizer::lexiconAssetsMessage);

    auto script = std::make_shared<FakeKokoroScript>();
    KokoroModelCache cache([](const std::set<TtsVariant>&) { return Result<TtsModels>(TtsModels{}); });
    cache.registerPreloadedModels({{TtsVariant::fiveSecond, fakeKokoroModel(script, 124, 0)},
                                   {TtsVariant::fifteenSecond, fakeKokoroModel(script, 249, 0)}});
    // The cache counts as current only while the callable runs; the check after it shows that the
    // pointer is null again.
    KokoroContext::withModelCache(cache, [] {
        // Without a preference the pair holds both models' lengths; with one, both places hold
        // that model's length.
        EXPECT_EQ(KokoroSynthesizer::tokenCapacities(std::nullopt).value(), (KokoroTokenCapacities{124, 249}));
        EXPECT_EQ(KokoroSynthesizer::tokenCapacities(TtsVariant::fifteenSecond).value(), (KokoroTokenCapacities{249, 249}));
        return 0;
    });
    EXPECT_EQ(KokoroContext::modelCache(), nullptr);
}

TEST(KokoroChunkPlanning, EncodesPhonemesAndChoosesVariants)
{
    LogRecorder log;
    // An id of 0 is put at both ends, and a phoneme absent from the vocabulary is dropped with an
    // error in the log, so three phonemes give two ids between the zeros.
    EXPECT_EQ(KokoroSynthesizer::encodePhonemes({"a", "x", "b"}, {{"a", 5}, {"b", 7}}), (std::vector<std::int32_t>{0, 5, 7, 0}));
    EXPECT_EQ(log.messages(AppLogger::Level::error), std::vector<std::string>{"Missing phoneme in vocab: 'x'"});
    EXPECT_EQ(KokoroSynthesizer::encodePhonemes({"x"}, {}), (std::vector<std::int32_t>{0, 0}));

    struct Case {
        int tokens;
        std::optional<TtsVariant> preference;
        int shortCapacity;
        int longCapacity;
        std::variant<TtsVariant, std::string> outcome;
    };
    // The short model gets at most 71 tokens, well below its capacity of 124. A smaller capacity
    // lowers that limit, so 51 tokens with room for 50 move to the long one. Capacities are
    // inclusive: 249 fits, 250 fails. A preference skips the threshold, and a chunk too big for it
    // fails rather than switching models.
    const std::vector<Case> cases{
        {71, std::nullopt, 124, 249, TtsVariant::fiveSecond},
        {72, std::nullopt, 124, 249, TtsVariant::fifteenSecond},
        {249, std::nullopt, 124, 249, TtsVariant::fifteenSecond},
        {250, std::nullopt, 124, 249, std::string("Processing failed: Chunk token count 250 exceeds supported capacities (short=124, long=249)")},
        {51, std::nullopt, 50, 249, TtsVariant::fifteenSecond},
        {130, TtsVariant::fiveSecond, 124, 249, std::string("Processing failed: Chunk token count 130 exceeds 5s capacity 124")},
        {130, TtsVariant::fifteenSecond, 124, 249, TtsVariant::fifteenSecond},
    };
    for (const Case& c : cases) {
        const auto chosen = KokoroSynthesizer::selectVariant(c.tokens, c.preference, c.shortCapacity, c.longCapacity);
        if (std::holds_alternative<TtsVariant>(c.outcome))
            EXPECT_EQ(chosen.value(), std::get<TtsVariant>(c.outcome)) << c.tokens;
        else
            EXPECT_EQ(chosen.error().message, std::get<std::string>(c.outcome)) << c.tokens;
    }

    LogRecorder split;
    TextChunk longChunk;
    // With the two boundary ids, 98 phonemes make 100 tokens, over the 71 allowed to the short
    // model, so this chunk takes the long one with target 249. The empty chunk has 2 tokens and
    // gets 124.
    longChunk.phonemes.assign(98, "a");
    longChunk.words = {"w"};
    const auto entries = KokoroSynthesizer::buildChunkEntries({TextChunk{}, longChunk}, {{"a", 1}}, std::nullopt, {124, 249}).value();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].info.index, 1);
    EXPECT_EQ(entries[1].info.tokenCount, 100);
    EXPECT_EQ(entries[1].info.targetTokens, 249);
    EXPECT_EQ(entries[1].info.variant, TtsVariant::fifteenSecond);
    EXPECT_EQ(entries[0].info.targetTokens, 124);
    EXPECT_EQ(split.messages(AppLogger::Level::info), std::vector<std::string>{"Text split into 2 chunks"});
}

// Runs single chunks through the synthesizer against scripted models. Each test gets a fresh
// fixture, so recorded inputs and script settings do not carry over. The script is shared with
// both models, which lets a test steer the output and read what was passed in.
class ChunkInference : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_cache.registerPreloadedModels({{TtsVariant::fiveSecond, fakeKokoroModel(m_script, 124, 4)},
                                         {TtsVariant::fifteenSecond, fakeKokoroModel(m_script, 249, 4)}});
    }
    // The synthesizer finds its model through the context, so the call has to happen inside
    // withModelCache. The four reference values match the width 4 with which both models are
    // registered.
    Result<KokoroSynthesizer::ChunkAudio> run(std::vector<std::int32_t> ids, TtsVariant variant, int target)
    {
        return KokoroContext::withModelCache(m_cache, [&] {
            return KokoroSynthesizer::synthesizeChunk(TextChunk{{"w"}, {"w"}, {}, 0, 0, "w"}, ids, variant, target, {1, 2, 3, 4});
        });
    }
    std::shared_ptr<FakeKokoroScript> m_script = std::make_shared<FakeKokoroScript>();
    KokoroModelCache m_cache{[](const std::set<TtsVariant>&) { return Result<TtsModels>(TtsModels{}); }};
};

TEST_F(ChunkInference, PadsOrCutsTheIdsToTheTargetLength)
{
    ASSERT_TRUE(run(std::vector<std::int32_t>(10, 3), TtsVariant::fiveSecond, 124));
    // Here 130 ids exceed the target and lose six, while the ten above are padded with zeros; the
    // mask marks only the real ones.
    ASSERT_TRUE(run(std::vector<std::int32_t>(130, 3), TtsVariant::fiveSecond, 124));
    ASSERT_EQ(m_script->seenIds.size(), 2u);
    EXPECT_EQ(m_script->seenIds[0].size(), 124u);
    EXPECT_EQ(std::count(m_script->seenMasks[0].begin(), m_script->seenMasks[0].end(), 1), 10);
    EXPECT_EQ(m_script->seenIds[0][10], 0);
    EXPECT_EQ(std::count(m_script->seenMasks[1].begin(), m_script->seenMasks[1].end(), 1), 124);
    EXPECT_EQ(m_script->seenReferences[0], (std::vector<float>{1, 2, 3, 4}));
    EXPECT_TRUE(run({}, TtsVariant::fiveSecond, 124).error().message.starts_with("Processing failed: No input IDs generated for chunk: w"));
}

TEST_F(ChunkInference, TrimsTheShortModelsTailInsideItsWindow)
{
    struct Case {
        TtsVariant variant;
        int tokens;  // 600 samples each
        std::optional<double> declared;
        std::size_t kept;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // At 600 samples per token, 124 tokens make 74400 samples. A usable declared length loses 2400
    // more, 50000 leaving 47600; zero, negative, NaN or oversized lengths fall back to the full
    // 74400 less 2400. Four tokens make just 2400 samples, where the cut would leave nothing, and
    // are kept whole. The long model's output ends at the declared 50000 with no further trim.
    const std::vector<Case> cases{
        {TtsVariant::fiveSecond, 124, 50000.0, 47600},
        {TtsVariant::fiveSecond, 124, 0.0, 74400 - 2400},
        {TtsVariant::fiveSecond, 124, -5.0, 74400 - 2400},
        {TtsVariant::fiveSecond, 124, 1e9, 74400 - 2400},
        {TtsVariant::fiveSecond, 124, nan, 74400 - 2400},
        {TtsVariant::fiveSecond, 124, 1e300, 74400 - 2400},
        {TtsVariant::fiveSecond, 4, std::nullopt, 2400},
        {TtsVariant::fiveSecond, 200, 108000.0, 108000},
        {TtsVariant::fifteenSecond, 124, 50000.0, 50000},
    };
    for (const Case& c : cases) {
        m_script->declaredLength = c.declared;
        const auto audio = run(std::vector<std::int32_t>(static_cast<std::size_t>(c.tokens), 1), c.variant, 249);
        ASSERT_TRUE(audio) << audio.error().message;
        EXPECT_EQ(audio.value().samples.size(), c.kept) << c.tokens << " " << c.declared.value_or(-1);
    }
}

TEST_F(ChunkInference, ReportsMissingAudioAndConstantOutput)
{
    m_script->omitAudio = true;
    EXPECT_EQ(run({0, 1, 0}, TtsVariant::fiveSecond, 124).error().message,
              "Processing failed: Failed to extract 'audio' output. Features: [\"audio_length_samples\"]");
    m_script->omitAudio = false;
    m_script->zeros = true;
    LogRecorder log;
    EXPECT_TRUE(run({0, 1, 0}, TtsVariant::fiveSecond, 124));
    EXPECT_EQ(log.messages(AppLogger::Level::warning), std::vector<std::string>{"Prediction produced constant signal (min=max=0)."});
}

TEST(KokoroJoining, PausesCrossfadesAndSpeed)
{
    const std::vector<float> a(300, 1.0f);
    const std::vector<float> b(300, 0.5f);
    // At 24000 samples a second, 250 ms makes 6000 zeros, at indices 300 to 6299, between two
    // untouched chunks.
    const auto paused = KokoroSynthesizer::joinChunks({a, b}, {250, 0});
    ASSERT_EQ(paused.size(), 600u + 6000u);
    EXPECT_EQ(paused[300], 0.0f);
    EXPECT_EQ(paused[6299], 0.0f);
    EXPECT_EQ(paused[6300], 0.5f);

    // No pause means a crossfade over 192 samples, or 8 ms, so the chunks share indices 108 to 299
    // and the total is 408.
    const auto faded = KokoroSynthesizer::joinChunks({a, b}, {0, 0});
    ASSERT_EQ(faded.size(), 600u - 192u);
    EXPECT_FLOAT_EQ(faded[300 - 192], 1.0f);
    EXPECT_FLOAT_EQ(faded[299], 0.5f);
    // The fade divides by 191, one less than the overlap, so that its first sample is all of the
    // first chunk and its last all of the second. Near the middle, step 96 gives 1 - 0.5 * 96 /
    // 191, about 0.749.
    EXPECT_FLOAT_EQ(faded[300 - 96], 1.0f - 0.5f * 96.0f / 191.0f);

    // The overlap cannot exceed the shorter chunk: 50 samples here, so 50 + 100 - 50 leaves 100.
    const auto shortFirst = KokoroSynthesizer::joinChunks({std::vector<float>(50, 1.0f), std::vector<float>(100, 0.0f)}, {0, 0});
    EXPECT_EQ(shortFirst.size(), 100u);

    const std::vector<float> ramp{1, 2, 3, 4, 5};
    EXPECT_EQ(KokoroSynthesizer::adjustSpeed(ramp, 1.005f), ramp);
    EXPECT_EQ(KokoroSynthesizer::adjustSpeed(ramp, 2.0f), (std::vector<float>{1, 3, 5}));
    EXPECT_EQ(KokoroSynthesizer::adjustSpeed({1, 2}, 0.5f), (std::vector<float>{1, 1, 2, 2}));
    // One sample becomes 10, not the 20 that 0.05 would call for, which fits a lower limit of 0.1
    // on the speed.
    EXPECT_EQ(KokoroSynthesizer::adjustSpeed({1}, 0.05f), std::vector<float>(10, 1.0f));
    // Samples are dropped or repeated in whole steps; 1.5 and 0.8 do not reach a step of two, so
    // both return the input.
    EXPECT_EQ(KokoroSynthesizer::adjustSpeed(ramp, 1.5f), ramp);
    EXPECT_EQ(KokoroSynthesizer::adjustSpeed(ramp, 0.8f), ramp);
}

TEST_F(ChunkInference, ReferenceStyleArrayUsesTheContextsWidth)
{
    // Called before the voice file exists, yet the message speaks of the model cache: the context
    // is checked first.
    EXPECT_EQ(KokoroSynthesizer::referenceStyleArray("style_voice", 5).error().message,
              "Processing failed: " + KokoroSynthesizer::modelCacheMessage);
    const auto voices = std::filesystem::path(TtsModels::cacheDirectoryURL().value()) / "Models/kokoro/voices";
    std::filesystem::create_directories(voices);
    // The temporary stream is closed at the end of this statement, so the contents are written out
    // before they are read. Its four numbers match the width of the fixture's models.
    std::ofstream(voices / "style_voice.json") << "[0.5, 1, 2, 4]";
    const auto array = KokoroContext::withModelCache(m_cache, [] { return KokoroSynthesizer::referenceStyleArray("style_voice", 5); });
    ASSERT_TRUE(array) << array.error().message;
    EXPECT_EQ(array.value().shape(), (std::vector<std::int64_t>{1, 4}));
    EXPECT_EQ(array.value().value(3), 4.0);
}
