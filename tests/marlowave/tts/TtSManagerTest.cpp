// The manager: voice resolution, the uninitialised error, files, and a whole synthesis over the fake hub
// with real espeak-ng and a stand-in model.
#include "../LogRecorder.h"
#include "../ReadFile.h"
#include "FakeKokoroModel.h"
#include "KokoroFolder.h"
#include "KokoroHubFiles.h"
#include "marlowave/tts/KokoroSynthesizer.h"
#include "marlowave/tts/TtSManager.h"

#include <gtest/gtest.h>

using namespace marlowave;

namespace {

// The downloader always answers with a transport error, so a manager built on this cache can only
// use models handed to initialize. A test that strays into downloading fails instead of reaching
// for the network.
std::shared_ptr<KokoroModelCache> offlineCache()
{
    return std::make_shared<KokoroModelCache>([](const std::set<TtsVariant>&) {
        return Result<TtsModels>(Error{Error::Kind::transport, "no downloads in this test"});
    });
}

// Walks from the highest offset down, so the last byte of the field becomes the top of the value:
// C0 5D 00 00 gives 0x5DC0, or 24000. The caller must make sure that four bytes are there from the
// offset on.
std::uint32_t le32(const std::string& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    // The cast to unsigned char keeps a byte such as C0 from being sign-extended, which would set
    // the upper bits of the value.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
    return value;
}

}

TEST(TtSManager, ResolvesVoicesByNameOrSpeakerId)
{
    // A default voice of nothing but whitespace falls back to af_heart.
    EXPECT_EQ(TtSManager(" \n ", 0, offlineCache()).defaultVoice(), "af_heart");
    const TtSManager manager("bf_emma", 0, offlineCache());
    // Speaker 0 means the default voice. The other results fit an index formed from the number's
    // magnitude modulo 54: -1 and 1 agree, 54 wraps to 0, and 57 to 3. The smallest int is here
    // because its magnitude does not fit in an int, so plain negation would overflow.
    const std::vector<std::pair<int, std::string>> cases{{0, "bf_emma"}, {1, "af_aoede"}, {-1, "af_aoede"}, {54, "af_alloy"},
                                                         {57, "af_heart"}, {std::numeric_limits<int>::min(), "jf_alpha"}};
    for (const auto& [speaker, voice] : cases)
        EXPECT_EQ(manager.resolveVoice(std::nullopt, speaker), voice) << speaker;
    // A given name is trimmed and wins over the speaker number; a blank one counts as absent and
    // leaves the choice to the number.
    EXPECT_EQ(manager.resolveVoice("  am_adam ", 7), "am_adam");
    EXPECT_EQ(manager.resolveVoice("   ", 1), "af_aoede");
}

TEST(TtSManager, RefusesToSpeakBeforeInitialisationAndKeepsTheTargetFile)
{
    const FakeHub& hub = FakeHub::shared();
    TtSManager manager("af_heart", 0, offlineCache());
    EXPECT_EQ(manager.synthesize("Hello").error().message, "Model Kokoro model not initialized not found");
    const auto target = std::filesystem::temp_directory_path() / "tts-manager-keep.wav";
    // The file exists beforehand, so the test can tell that a refused call neither truncates nor
    // replaces it.
    writeText(target, "precious");
    EXPECT_EQ(manager.synthesizeToFile("Hello", target.string()).error().kind, Error::Kind::ttsModelNotFound);
    EXPECT_EQ(readFile(target), "precious");
    EXPECT_TRUE(hub.requestedPaths().empty());
    std::filesystem::remove(target);
}

// The lexicon cannot be made (its dictionaries are gone from their server): initialising says so and
// why, not only that the lexicon file is missing.
TEST(TtSManager, ALexiconThatCannotBeMadeFailsInitialisationWithItsCause)
{
    freshKokoroFolder();
    const FakeHub& hub = FakeHub::shared();
    serveKokoroFiles(hub, 8);
    // Only the dictionaries' folder goes, so the other served files stay available and the 404 can
    // come from the dictionaries alone.
    std::filesystem::remove_all(std::filesystem::path(hub.root()) / "hexgrad/misaki");
    auto script = std::make_shared<FakeKokoroScript>();
    TtsModels models;
    models.kokoroModels.emplace(TtsVariant::fiveSecond, fakeKokoroModel(script, 30, 8));
    TtSManager manager("am_adam", 0, offlineCache());

    const Status failed = manager.initialize(models, std::set<std::string>{"bf_emma"});

    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message.rfind("Model Failed to make us_lexicon_cache.json: The dictionary server answered 404 for ", 0), 0u)
        << failed->message;
    EXPECT_FALSE(manager.isInitialized());
}

TEST(TtSManager, SynthesisesTextIntoA24kHzWavFile)
{
    freshKokoroFolder();
    const FakeHub& hub = FakeHub::shared();
    serveKokoroFiles(hub, 8);
    auto script = std::make_shared<FakeKokoroScript>();
    script->samplesPerToken = 300;
    TtsModels models;
    models.kokoroModels.emplace(TtsVariant::fiveSecond, fakeKokoroModel(script, 30, 8));
    models.kokoroModels.emplace(TtsVariant::fifteenSecond, fakeKokoroModel(script, 60, 8));
    // The default voice "af_heart" is left to the voice tests, whose fallback checks need it unparsed.
    TtSManager manager("am_adam", 0, offlineCache());
    // A Status converts to true when it carries an error, hence ASSERT_FALSE for success.
    ASSERT_FALSE(manager.initialize(models, std::set<std::string>{"bf_emma"}));
    ASSERT_TRUE(manager.isInitialized());

    const auto target = std::filesystem::temp_directory_path() / "tts-manager-out.wav";
    // An older file with mode 0644 is in place, so the checks below cover replacement: the
    // contents must change while the permission bits stay.
    writeText(target, "old");
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write
                                             | std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    LogRecorder log;
    const auto result = manager.synthesizeToFile("Hello world. The [cat](/k \u00E6 t/) costs $5.", target.string());
    ASSERT_TRUE(result) << result.error().message;
    const std::string wav = readFile(target);
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read
                  | std::filesystem::perms::others_read);
    EXPECT_FALSE(std::filesystem::exists(target.string() + ".partial"));
    // Guards the header reads below, which reach up to byte 43.
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // In the 44-byte WAV header the sample rate sits at offset 24 and the length of the sample
    // data at offset 40.
    EXPECT_EQ(le32(wav, 24), 24000u);
    EXPECT_EQ(le32(wav, 40), wav.size() - 44);
    EXPECT_FALSE(result.value().chunks.empty());
    EXPECT_EQ(result.value().chunks.front().words.front(), "Hello");
    ASSERT_TRUE(result.value().diagnostics);
    EXPECT_EQ(result.value().diagnostics->outputWavBytes, static_cast<std::int64_t>(wav.size()));
    EXPECT_EQ(log.messages(AppLogger::Level::notice).back(), "Saved synthesized audio to: tts-manager-out.wav");
    float peak = 0.0f;
    std::size_t chunkSamples = 0;
    for (const KokoroChunkInfo& chunk : result.value().chunks) {
        chunkSamples += chunk.samples.size();
        for (float sample : chunk.samples)
            peak = std::max(peak, std::abs(sample));
    }
    // The peak is taken across all chunks: the loudest sample of the whole text must be 1, while a
    // single chunk may stay below it.
    EXPECT_FLOAT_EQ(peak, 1.0f);
    // Twice the speed keeps every second sample of each chunk, joined without pauses or crossfades.
    const auto fast = manager.synthesizeDetailed("Hello world. The [cat](/k \u00E6 t/) costs $5.", std::nullopt, 0, 2.0f);
    ASSERT_TRUE(fast);
    std::size_t fastSamples = 0;
    for (const KokoroChunkInfo& chunk : fast.value().chunks)
        fastSamples += chunk.samples.size();
    // A 44-byte header and two bytes per sample; any pause or crossfade between chunks would
    // change this sum.
    EXPECT_EQ(fast.value().audio.size(), 44 + 2 * fastSamples);
    // Taking every second sample rounds up, 5 samples giving 3, so each chunk may add one beyond
    // its half.
    EXPECT_LE(fastSamples, chunkSamples / 2 + fast.value().chunks.size());
    // The override's tokens reached the model: k, æ, t in order.
    std::vector<std::int32_t> all;
    for (const auto& ids : script->seenIds)
        all.insert(all.end(), ids.begin(), ids.end());
    const std::vector<std::string> tokens = kokoroTestTokens();
    const auto idOf = [&](const std::string& token) {
        // Ids count from 1 in the order of the test tokens, as 0 marks the ends and the padding of
        // an input.
        return static_cast<std::int32_t>(std::find(tokens.begin(), tokens.end(), token) - tokens.begin() + 1);
    };
    const std::vector<std::int32_t> cat{idOf("k"), idOf("\u00E6"), idOf("t")};
    // The three ids must stand side by side; finding them scattered would not prove that the
    // override was kept whole.
    EXPECT_NE(std::search(all.begin(), all.end(), cat.begin(), cat.end()), all.end());

    // Voices already fetched are not fetched again; after clean-up the manager refuses again.
    const std::size_t requests = hub.requestedPaths().size();
    ASSERT_GT(requests, 0u);
    // The voice bf_emma was named at initialisation, so its data is already there and the request
    // count must not move.
    ASSERT_TRUE(manager.synthesize("hello", "bf_emma"));
    EXPECT_EQ(hub.requestedPaths().size(), requests);
    manager.cleanup();
    EXPECT_EQ(manager.synthesize("hello").error().kind, Error::Kind::ttsModelNotFound);
    EXPECT_EQ(manager.defaultVoice(), "am_adam");
    std::filesystem::remove(target);
}

// A long text's chunks are inferred a few at a time, never all at once, and in order: the same text
// gives the same bytes however the predictions interleave.
TEST(TtSManager, InfersALongTextWithABoundedNumberOfChunksInFlight)
{
    freshKokoroFolder();
    serveKokoroFiles(FakeHub::shared(), 8);
    auto script = std::make_shared<FakeKokoroScript>();
    script->samplesPerToken = 50;
    // The hold gives predictions time to overlap. Without it mostInFlight could stay low even if
    // every chunk were started at once.
    script->holdMilliseconds = 5;
    TtsModels models;
    models.kokoroModels.emplace(TtsVariant::fiveSecond, fakeKokoroModel(script, 30, 8));
    models.kokoroModels.emplace(TtsVariant::fifteenSecond, fakeKokoroModel(script, 60, 8));
    TtSManager manager("am_adam", 0, offlineCache());
    ASSERT_FALSE(manager.initialize(models));
    std::string text;
    for (int i = 0; i < 80; ++i)
        text += "Hello world, hello world. ";
    const auto first = manager.synthesizeDetailed(text);
    ASSERT_TRUE(first) << first.error().message;
    const int chunks = static_cast<int>(first.value().chunks.size());
    ASSERT_GT(chunks, 20);
    // The limit is asked of the synthesizer, since it depends on the model's thread count and a
    // fixed number would not suit every machine.
    const int bound = KokoroSynthesizer::chunksInFlight(models.kokoroModels.begin()->second.threadCount(), chunks);
    // A limit equal to the chunk count would let the check on mostInFlight pass without showing
    // anything.
    EXPECT_LT(bound, chunks);
    EXPECT_GE(script->mostInFlight, 1);
    EXPECT_LE(script->mostInFlight, bound);
    const auto second = manager.synthesizeDetailed(text);
    ASSERT_TRUE(second);
    EXPECT_EQ(second.value().audio, first.value().audio);
}

// Written as it is made, a long text's WAV holds the same bytes as the one made in memory, at the
// spoken speed (pauses and crossfades between chunks) and at another, with the same sample counts.
TEST(TtSManager, StreamsTheSameWavAsTheInMemoryPath)
{
    freshKokoroFolder();
    serveKokoroFiles(FakeHub::shared(), 8);
    auto script = std::make_shared<FakeKokoroScript>();
    script->samplesPerToken = 70;
    TtsModels models;
    models.kokoroModels.emplace(TtsVariant::fiveSecond, fakeKokoroModel(script, 30, 8));
    models.kokoroModels.emplace(TtsVariant::fifteenSecond, fakeKokoroModel(script, 60, 8));
    TtSManager manager("am_adam", 0, offlineCache());
    ASSERT_FALSE(manager.initialize(models));
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "Hello world, hello world hello world hello. World hello world; ";
    const auto inMemory = std::filesystem::temp_directory_path() / "tts-memory.wav";
    const auto streamed = std::filesystem::temp_directory_path() / "tts-streamed.wav";
    for (const float speed : {1.0f, 2.0f, 0.5f}) {
        const auto made = manager.synthesizeToFile(text, inMemory.string(), std::nullopt, 0, speed);
        ASSERT_TRUE(made) << made.error().message;
        ASSERT_GT(made.value().chunks.size(), 4u);
        const auto written = manager.streamToFile(text, streamed.string(), std::nullopt, 0, speed);
        ASSERT_TRUE(written) << written.error().message;
        // Comparing whole files covers the header too, so the lengths stored there must agree as
        // well as the samples.
        EXPECT_EQ(readFile(streamed), readFile(inMemory)) << speed;
        ASSERT_EQ(written.value().size(), made.value().chunks.size());
        for (std::size_t i = 0; i < written.value().size(); ++i) {
            // The streaming call reports a count in place of the samples, and it must match the
            // samples the other call keeps for the same chunk.
            EXPECT_EQ(written.value()[i].sampleCount, made.value().chunks[i].samples.size()) << speed << " " << i;
            EXPECT_EQ(written.value()[i].info.text, made.value().chunks[i].text);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(streamed.string() + ".partial"));
    EXPECT_FALSE(std::filesystem::exists(streamed.string() + ".partial.chunks"));
    std::filesystem::remove(inMemory);
    std::filesystem::remove(streamed);
}
