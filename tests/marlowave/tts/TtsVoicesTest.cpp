// Voice file layouts and fallback, voice id checks, resource downloads, clean-up and the G2P check.
#include "../FakeHub.h"
#include "../LogRecorder.h"
#include "../ScopedEnvironment.h"
#include "KokoroFolder.h"
#include "KokoroHubFiles.h"
#include "marlowave/tts/KokoroSynthesizer.h"
#include "marlowave/tts/LexiconAssetManager.h"
#include "marlowave/tts/LexiconCache.h"
#include "marlowave/tts/TtsResourceDownloader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace marlowave;

namespace {

// Exercises voice lookup, resource downloads, input clean-up and the check that unknown words can
// be pronounced. Voice and lexicon files are written into the model cache folder, or served by a
// fake hub, and then read back through the synthesiser and downloader. Failures are compared by
// message text, and log recorders check which warnings a call leaves behind. Parsed voices, the
// shared lexicon and the environment belong to the whole process, so the order of steps inside a
// test matters.
std::string vectorJson(int length, float value)
{
    return nlohmann::json(std::vector<float>(static_cast<std::size_t>(length), value)).dump();
}

// Each test uses its own voice names, since parsed voice files stay cached for the process.
void writeVoice(const std::string& voice, const std::string& json)
{
    writeText(std::filesystem::path(TtsModels::cacheDirectoryURL().value()) / "Models/kokoro/voices" / (voice + ".json"), json);
}

}

TEST(VoiceEmbeddings, PicksTheVectorForTheTokenCountFromEachLayout)
{
    writeVoice("layout_flat", vectorJson(4, 0.5f));
    writeVoice("layout_numbered", R"({"10":[1,1,1,1],"50":[2,2,2,2],"100":[3,3,3,3]})");
    // Holds both an "embedding" key and a numbered one; asking for count 50 must give 7, so
    // "embedding" wins over the exact number.
    writeVoice("layout_embedding", R"({"embedding":[7,7,7,7],"50":[2,2,2,2]})");
    // Here the key is the voice id itself, and the text value beside it must not spoil the lookup.
    writeVoice("layout_named", R"({"layout_named":[8,8,8,8],"junk":"x"})");
    struct Case {
        std::string voice;
        int count;
        float first;
    };
    // Without an exact key the largest one not above the count is used: 60 takes "50" and 500
    // takes "100". Below them all, 5 takes the smallest, "10". Keys compare as numbers; as text,
    // "50" would be the closest one below "500".
    const std::vector<Case> cases{{"layout_flat", 3, 0.5f},      {"layout_numbered", 50, 2},  {"layout_numbered", 60, 2},
                                  {"layout_numbered", 100, 3},  {"layout_numbered", 500, 3}, {"layout_numbered", 5, 1},
                                  {"layout_embedding", 50, 7},  {"layout_named", 9, 8}};
    for (const Case& c : cases) {
        const auto data = KokoroSynthesizer::voiceEmbedding(c.voice, c.count, 4);
        ASSERT_TRUE(data) << c.voice << ": " << data.error().message;
        EXPECT_EQ(data.value().voiceID, c.voice);
        EXPECT_EQ(data.value().vector.front(), c.first) << c.voice << " " << c.count;
    }
    // Four values of 0.5 give the square root of 4 x 0.25, which is 1.
    EXPECT_FLOAT_EQ(KokoroSynthesizer::voiceEmbedding("layout_flat", 3, 4).value().l2Norm, 1.0f);
    // A vector of the wrong length is an error naming both lengths, not something to pad or cut.
    // The closing "not found" comes from the fixed text of the model error.
    EXPECT_EQ(KokoroSynthesizer::voiceEmbedding("layout_flat", 3, 5).error().message,
              "Model Voice embedding for layout_flat has unexpected length (expected 5, got 4) not found");
}

TEST(VoiceEmbeddings, FallsBackToTheDefaultVoiceAndNamesWhatItChecked)
{
    const auto voices = std::filesystem::path(TtsModels::cacheDirectoryURL().value()) / "Models/kokoro/voices";
    const std::string workingCandidate = (std::filesystem::current_path() / "voices/af_heart.json").string();
    // With the default voice gone as well, the lookup has nothing to fall back to and must report
    // both names.
    std::filesystem::remove(voices / "af_heart.json");
    const auto neither = KokoroSynthesizer::voiceEmbedding("fallback_none", 5, 4);
    ASSERT_FALSE(neither);
    EXPECT_EQ(neither.error().message, "Model Voice embedding unavailable for fallback_none, af_heart; checked " + workingCandidate + " not found");
    // Nothing was parsed for af_heart, so a file that appears later is found.
    writeVoice("af_heart", vectorJson(4, 0.25f));
    // Valid JSON, but the outer array holds another array instead of numbers, so no vector can be
    // taken from it.
    writeVoice("fallback_nested", "[[1,2,3,4]]");
    // Created after the failed lookup above, so the two warnings counted below belong to this
    // fallback alone.
    LogRecorder log;
    const auto fallback = KokoroSynthesizer::voiceEmbedding("fallback_nested", 5, 4);
    ASSERT_TRUE(fallback) << fallback.error().message;
    // The result names the voice really used, not the one asked for, so a caller can notice the
    // switch.
    EXPECT_EQ(fallback.value().voiceID, "af_heart");
    const auto warnings = log.messages(AppLogger::Level::warning);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "Voice embedding payload lacked usable vector for fallback_nested at " + (voices / "fallback_nested.json").string());
    EXPECT_EQ(warnings[1], "Voice embedding for fallback_nested not found; falling back to af_heart");
}

TEST(VoiceEmbeddings, RefusesVoiceIdsThatCouldLeaveTheVoicesFolder)
{
    const FakeHub& hub = FakeHub::shared();
    for (const std::string bad : {"../../x", "a/b", "", "x y"}) {
        EXPECT_EQ(KokoroSynthesizer::voiceEmbedding(bad, 5, 4).error().kind, Error::Kind::ttsProcessingFailed) << bad;
        // A Status is empty on success and holds the error otherwise, so a true value here means
        // the id was refused.
        const Status download = TtsResourceDownloader::ensureVoiceEmbedding(bad);
        ASSERT_TRUE(download) << bad;
        EXPECT_EQ(download->message.rfind("Processing failed: Invalid voice id '", 0), 0u);
    }
    // The id is checked before any request goes out, so the hub must have seen nothing.
    EXPECT_TRUE(hub.requestedPaths().empty());
}

TEST(ResourceDownloads, FetchesMissingVoicesAndLexiconOnce)
{
    const auto folder = freshKokoroFolder();
    const FakeHub& hub = FakeHub::shared();
    // The checkpoint's voice pack, converted into the synthesiser's JSON.
    hub.addFile(kokoroCheckpointRepo + "voices/hub_voice.pt", readFile(generatedCheckpoint() / "voices/af_heart.pt"));
    LogRecorder log;
    ASSERT_FALSE(TtsResourceDownloader::ensureVoiceEmbedding("hub_voice"));
    // The stored JSON uses the numbered layout, with keys for token counts, and starts at "10".
    EXPECT_EQ(readFile(folder / "voices/hub_voice.json").substr(0, 6), "{\"10\":");
    const auto infos = log.messages(AppLogger::Level::info);
    EXPECT_EQ(infos.back(), "Voice embedding cached: hub_voice");
    ASSERT_FALSE(TtsResourceDownloader::ensureVoiceEmbedding("hub_voice"));

    const Status missing = TtsResourceDownloader::ensureVoiceEmbedding("absent_voice");
    ASSERT_TRUE(missing);
    // Matching from position 0 checks only the beginning, which leaves the rest of the message
    // free. The hub is asked for a .pt pack although the cached file is .json.
    EXPECT_EQ(missing->message.rfind("Model Voice embedding unavailable for absent_voice: The model hub answered 404 for absent_voice.pt", 0), 0u)
        << missing->message;
    // A failed fetch must leave no file, or the next call would take the voice as already cached.
    EXPECT_FALSE(std::filesystem::exists(folder / "voices/absent_voice.json"));

    LogRecorder lexiconLog;
    LexiconAssetManager assets;
    const Status lexicon = assets.ensureCoreAssets();
    ASSERT_TRUE(lexicon);
    // The fake hub was given no dictionaries in this test, so building the lexicon stops at a 404.
    EXPECT_EQ(lexicon->message.rfind("Model Failed to make us_lexicon_cache.json: The dictionary server answered 404 for ", 0), 0u)
        << lexicon->message;
    ASSERT_EQ(lexiconLog.messages(AppLogger::Level::warning).size(), 1u);
    EXPECT_EQ(lexiconLog.messages(AppLogger::Level::warning)[0], "Failed to download lexicon cache: " + lexicon->message);
    // Even an empty object is enough: once the file is there, the call succeeds without logging
    // anything.
    writeText(folder / "us_lexicon_cache.json", "{}");
    LogRecorder quiet;
    EXPECT_FALSE(assets.ensureCoreAssets());
    EXPECT_TRUE(quiet.messages().empty());
}

// A voice pack fetched from the hub is kept only when its bytes match the listing's lfs.oid.
TEST(ResourceDownloads, AHubVoiceIsCheckedAgainstTheListedDigest)
{
    const auto folder = freshKokoroFolder();
    const FakeHub& hub = FakeHub::secure();
    const std::string voice = kokoroCheckpointRepo + "voices/hub_voice.pt";
    hub.addFile(voice, readFile(generatedCheckpoint() / "voices/af_heart.pt"));
    // Lists a digest of 64 times "e" for the pack, which its real bytes do not match.
    hub.setRules({{"lfs", {voice}}, {"digests", {{voice, std::string(64, 'e')}}}});
    const Status refused = TtsResourceDownloader::ensureVoiceEmbedding("hub_voice");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->message.find("Checksum mismatch for voices/hub_voice.pt: got "), std::string::npos) << refused->message;
    EXPECT_FALSE(std::filesystem::exists(folder / "voices/hub_voice.json"));

    // The same bytes pass once the false digest is dropped from the rules, so the refusal came
    // from the digest alone.
    hub.setRules({{"lfs", {voice}}});
    ASSERT_EQ(TtsResourceDownloader::ensureVoiceEmbedding("hub_voice"), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(folder / "voices/hub_voice.json"));
}

TEST(InputCleanup, StripsBracketsAndCollapsesWhiteSpace)
{
    // Only the bracket characters go and their contents stay, so "f(x)" becomes "fx". Input that
    // is blank from the start and input left blank by the stripping give different errors.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"  (hello)  ", "hello"}, {"a\n\n b", "a b"}, {"f(x) = y", "fx = y"}, {"[ ]", "Processing failed: Input text is empty after stripping parentheses"},
        {"()", "Processing failed: Input text is empty after stripping parentheses"}, {"   ", "Processing failed: Input text is empty"}};
    for (const auto& [input, outcome] : cases) {
        const auto cleaned = KokoroSynthesizer::cleanInputText(input);
        EXPECT_EQ(cleaned ? cleaned.value() : cleaned.error().message, outcome) << input;
    }
}

TEST(InputCleanup, G2PCheckNamesMissingWordsWhenEspeakHasNoData)
{
    const auto folder = freshKokoroFolder();
    writeText(folder / "us_lexicon_cache.json", R"({"lower":{"known":["k"],"don't":["k"]},"caseSensitive":{}})");
    LexiconCache::shared().loadCache((folder / "us_lexicon_cache.json").string(), {"k"});
    // An existing folder without eSpeak data makes the engine unavailable whatever is installed on
    // the machine.
    const auto empty = std::filesystem::temp_directory_path() / "no-espeak-here";
    std::filesystem::create_directories(empty);
    ScopedEnvironment env{{"ESPEAK_DATA_PATH", empty.string()}};
    EXPECT_FALSE(KokoroSynthesizer::ensureG2PAvailability("known Don\u2019t ... -"));
    const Status failed = KokoroSynthesizer::ensureG2PAvailability(
        "known q p o n m l k j i h g f e d c b a 42 zz");
    ASSERT_TRUE(failed);
    // The names are sorted and limited to five. The first eight missing words, q down to j, give
    // exactly j to n that way; a to i and zz come later in the text and are not named.
    EXPECT_EQ(failed->message.rfind("Processing failed: G2P (eSpeak NG) unavailable but required for OOV words (j, k, l, m, n): ", 0), 0u)
        << failed->message;
    env.set("ESPEAK_DATA_PATH", std::nullopt);
    // With the override unset eSpeak finds its installed data again, so a word outside the lexicon
    // is accepted and the earlier failure must not stick. This needs eSpeak data on the test
    // machine.
    EXPECT_FALSE(KokoroSynthesizer::ensureG2PAvailability("unknownword"));
}
