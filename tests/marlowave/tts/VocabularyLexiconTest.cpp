// The vocabulary file's paths and strict ids, and the lexicon cache with its re-read rule.
#include "../FakeHub.h"
#include "KokoroFolder.h"
#include "../LogRecorder.h"
#include "KokoroHubFiles.h"
#include "marlowave/tts/KokoroSynthesizer.h"
#include "marlowave/tts/KokoroVocabulary.h"
#include "marlowave/tts/LexiconCache.h"
#include "marlowave/tts/LexiconConversion.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace marlowave;

// Checks the way pronunciations and token ids reach the synthesiser: two dictionaries are merged
// into a lexicon file, the lexicon cache loads that file and drops tokens outside an allowed set,
// and the vocabulary turns tokens into integer ids. A fake hub answers the downloads. The lexicon
// cache tests share a fixture that gets a fresh folder for each test, and they rewrite one file
// between loads, so the order of writes and loads is part of what they check. Error texts are
// compared in full, by their beginning or by a fragment, so rewording a message in the code breaks
// tests here.
TEST(KokoroVocabulary, ParsesIntegerAndGenericMapsAndRefusesMalformedFiles)
{
    const AppLogger logger("test", "vocab");
    struct Case {
        std::string json;
        std::optional<KokoroVocabulary::Map> map;
        std::string outcome;  // the log tail, or the error text
    };
    // Integer values alone take the integer path; a fraction or a string moves the map to the
    // generic path, which cuts 2.9 to 2 and leaves "x" out. An empty vocab is a valid map of no
    // entries. An array under vocab is refused like a missing key, while a top level that is not
    // an object gets the format error, as broken JSON does. A negative id, or one too large such
    // as 4294967296 (2^32), is an error and not a dropped entry.
    const std::vector<Case> cases{
        {R"({"vocab":{"a":1,"b":2}})", KokoroVocabulary::Map{{"a", 1}, {"b", 2}}, "Loaded 2 vocabulary entries from integer map"},
        {R"({"vocab":{"a":1,"b":2.9,"c":"x"},"other":1})", KokoroVocabulary::Map{{"a", 1}, {"b", 2}}, "Loaded 2 vocabulary entries from generic map"},
        {R"({"vocab":{}})", KokoroVocabulary::Map{}, "Loaded 0 vocabulary entries from integer map"},
        {R"({"other":{}})", std::nullopt, "Processing failed: Missing 'vocab' key in Kokoro vocabulary"},
        {R"({"vocab":[1,2]})", std::nullopt, "Processing failed: Missing 'vocab' key in Kokoro vocabulary"},
        {R"([1,2])", std::nullopt, "Processing failed: Unexpected Kokoro vocabulary format"},
        {"not json", std::nullopt, "Processing failed: Unexpected Kokoro vocabulary format"},
        {R"({"vocab":{"a":-1}})", std::nullopt, "Processing failed: Kokoro vocabulary id out of range for 'a'"},
        {R"({"vocab":{"a":4294967296}})", std::nullopt, "Processing failed: Kokoro vocabulary id out of range for 'a'"},
        {R"({"vocab":{"a":1e300}})", std::nullopt, "Processing failed: Kokoro vocabulary id out of range for 'a'"},
    };
    for (const Case& c : cases) {
        LogRecorder log;
        const auto parsed = KokoroVocabulary::parse(c.json, logger);
        // With an expected map, the outcome must be the one info message logged; without one it is
        // the error text.
        if (c.map) {
            ASSERT_TRUE(parsed) << c.json;
            EXPECT_EQ(parsed.value(), *c.map) << c.json;
            EXPECT_EQ(log.messages(AppLogger::Level::info), std::vector<std::string>{c.outcome});
        } else {
            ASSERT_FALSE(parsed) << c.json;
            EXPECT_EQ(parsed.error().message, c.outcome);
        }
    }
}

TEST(KokoroVocabulary, DownloadsOnceThenServesFromMemory)
{
    const auto folder = freshKokoroFolder();
    const FakeHub& hub = FakeHub::shared();
    // Made from the vocabulary in the checkpoint's config.
    hub.addFile(kokoroCheckpointRepo + "config.json", R"({"vocab":{"a":5},"n_token":178})");
    // One object serves both calls below, since the map held in memory belongs to what is being
    // tested.
    KokoroVocabulary vocabulary;
    const auto first = vocabulary.getVocabulary();
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first.value().at("a"), 5);
    EXPECT_TRUE(std::filesystem::exists(folder / "vocab_index.json"));
    // With the file gone, the second call can be answered only from memory or by another download,
    // and the request count below rules out the download.
    std::filesystem::remove(folder / "vocab_index.json");
    EXPECT_EQ(vocabulary.getVocabulary().value(), first.value());
    EXPECT_EQ(hub.requestedFiles().size(), 1u);
}

TEST(KokoroVocabulary, FailuresKeepTheEarlierState)
{
    freshKokoroFolder();
    FakeHub::shared();  // an empty hub: every file is missing
    KokoroVocabulary vocabulary;
    const auto missing = vocabulary.getVocabulary();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, Error::Kind::ttsDownloadFailed);
    // rfind with position 0 tests for a prefix: it gives 0 only if the text begins with it. The
    // rest of the message comes from the failed download and is left open.
    EXPECT_EQ(missing.error().message.rfind("Download failed: Failed to obtain Kokoro vocabulary: ", 0), 0u) << missing.error().message;
    EXPECT_FALSE(vocabulary.isLoaded());

    // The same object goes on with a new folder, so a failed download must not stop it from trying
    // again.
    const auto folder = freshKokoroFolder();
    // One byte past the cap. The spaces are not JSON either, so the text expected below matters:
    // it reports a failed read, where parsing them would give the format error.
    writeText(folder / "vocab_index.json", std::string(KokoroVocabulary::maxFileBytes + 1, ' '));
    const auto large = vocabulary.getVocabulary();
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().message.rfind("Processing failed: Failed to read Kokoro vocabulary: ", 0), 0u);
}

TEST(KokoroVocabulary, TokenizesOneListWithTheSharedVocabulary)
{
    freshKokoroFolder();
    serveKokoroFiles(FakeHub::shared(), 4);
    // No phonemes still give two ids, the 0 put at each end as padding.
    EXPECT_EQ(KokoroSynthesizer::tokenizePhonemes({}).value(), (std::vector<std::int32_t>{0, 0}));
    // The snowman has no id in the vocabulary and is skipped without an error: three tokens give
    // 0, the id of "a", the id of "b", 0, which is four ids and not five.
    const auto ids = KokoroSynthesizer::tokenizePhonemes({"a", "\u2603", "b"}).value();
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids.front(), 0);
    EXPECT_NE(ids[1], ids[2]);
    EXPECT_EQ(ids.back(), 0);
}

// Gives each test an empty lexicon folder, a way to replace the lexicon file in it, and the set of
// tokens the cache may keep. "oʊ" is missing from the set on purpose, so that filtering shows.
class LexiconFile : public ::testing::Test {
protected:
    void SetUp() override { m_folder = freshKokoroFolder(); }
    void write(const std::string& json) { writeText(m_folder / "us_lexicon_cache.json", json); }
    std::filesystem::path m_folder;
    const std::set<std::string> m_allowed{"h", "\u0259", "l", "k"};
};

TEST_F(LexiconFile, FiltersTokensAndRereadsWhileTheCaseSensitiveMapIsEmpty)
{
    LexiconCache cache;
    write(R"({"lower":{"hello":["h","ə","l","oʊ"],"x":["oʊ"]},"caseSensitive":{}})");
    LogRecorder log;
    // This Status holds an error or nothing, so false means success. The mlrt Status used in the
    // voice tests reads the other way round.
    ASSERT_FALSE(cache.ensureLoaded(m_folder.string(), m_allowed));
    EXPECT_EQ(cache.wordToPhonemes().at("hello"), (std::vector<std::string>{"h", "\u0259", "l"}));
    // A word that loses all its tokens stays in the map with an empty list, and so still counts as
    // an entry.
    EXPECT_TRUE(cache.wordToPhonemes().at("x").empty());
    EXPECT_EQ(log.messages(AppLogger::Level::info), std::vector<std::string>{"Loaded lexicon cache: 2 entries"});
    const auto figures = cache.footprint();
    EXPECT_EQ(figures.entries, 2u);
    EXPECT_EQ(figures.tokens, 3u);
    // Words and tokens are both counted: "hello" and "x" make 6 units, and the three kept tokens
    // add 1 each, which gives 9.
    EXPECT_EQ(figures.utf16Units, 9u);

    // An empty case-sensitive map means the file is read again; a filled one means it is not.
    write(R"({"lower":{"cat":["k"]},"caseSensitive":{"Cat":["k"]}})");
    ASSERT_FALSE(cache.ensureLoaded(m_folder.string(), m_allowed));
    EXPECT_TRUE(cache.wordToPhonemes().count("cat"));
    write(R"({"lower":{"dog":["k"]},"caseSensitive":{"Dog":["k"]}})");
    ASSERT_FALSE(cache.ensureLoaded(m_folder.string(), m_allowed));
    // The previous file had "Cat" in its case-sensitive map, so this call keeps what is loaded and
    // never sees "dog".
    EXPECT_FALSE(cache.wordToPhonemes().count("dog"));
}

TEST_F(LexiconFile, MissingEmptyOrMalformedFilesLeaveNoUsableLexiconAndSayWhy)
{
    const std::string path = (m_folder / "us_lexicon_cache.json").string();
    const std::string unloadable = "Processing failed: Could not load the lexicon cache " + path + ": ";
    LexiconCache cache;
    // The arrow reads the error straight from the result, so these lines rely on the load failing.
    EXPECT_EQ(cache.ensureLoaded(m_folder.string(), m_allowed)->message,
              "Processing failed: Missing lexicon cache (expected us_lexicon_cache.json)");
    // Case-sensitive words alone do not make a lexicon; at least one lower-case word is required.
    write(R"({"lower":{},"caseSensitive":{"A":["k"]}})");
    EXPECT_EQ(cache.ensureLoaded(m_folder.string(), m_allowed)->message, unloadable + "it holds no lower-case words");
    // A good load first, so that the failures below have something to clear. Its case-sensitive
    // map is empty on purpose: with a filled one the cache would not read the bad files at all.
    write(R"({"lower":{"a":["k"]},"caseSensitive":{}})");
    ASSERT_FALSE(cache.ensureLoaded(m_folder.string(), m_allowed));
    // In order: the caseSensitive key is missing, a token is a number, and the JSON breaks off.
    for (const char* bad : {R"({"lower":{"a":["k"]}})", R"({"lower":{"a":[1]},"caseSensitive":{}})", "{"}) {
        write(bad);
        LogRecorder log;
        EXPECT_EQ(cache.ensureLoaded(m_folder.string(), m_allowed)->message.rfind(unloadable, 0), 0u) << bad;
        ASSERT_EQ(log.messages(AppLogger::Level::warning).size(), 1u) << bad;
        EXPECT_EQ(log.messages(AppLogger::Level::warning)[0].rfind("Failed to load lexicon cache: ", 0), 0u);
        // A failed read also discards the words loaded before it, so callers never go on with an
        // older lexicon after an error.
        EXPECT_FALSE(cache.isLoaded());
        EXPECT_TRUE(cache.wordToPhonemes().empty());
    }
    // A cache one byte past the cap, sparse so it takes no room.
    std::filesystem::resize_file(path, LexiconCache::maxFileBytes + 1);
    // The message must speak of the size, although the stretched file is not valid JSON either.
    EXPECT_EQ(cache.ensureLoaded(m_folder.string(), m_allowed)->message,
              unloadable + path + " is larger than the " + std::to_string(LexiconCache::maxFileBytes) + " bytes allowed");
}

// The published dictionaries into the cache file: gold over silver, a part-of-speech entry's default,
// entries without a pronunciation left out, one token per code point, and case deciding the map.
TEST(LexiconConversion, MergesTheDictionariesIntoTheCacheLayout)
{
    const auto work = std::filesystem::temp_directory_path() / "lexicon-conversion";
    std::filesystem::remove_all(work);
    // Gold decides where both have a word: "hello" and "read" ignore silver, and "read" takes its
    // DEFAULT, not VERB. The null and the empty string drop "nada" and "empty". The capital É
    // sends its word to the case-sensitive map, while "café" stays lower-case. The last word is n
    // with a combining tilde, two code points and therefore two tokens.
    const nlohmann::json gold{{"hello", "h\u0259l\u02C8O"},
                              {"Hello", "HL"},
                              {"read", {{"DEFAULT", "\u0279\u02C8id"}, {"VERB", "\u0279\u02C8\u025Bd"}, {"NOUN", nullptr}}},
                              {"nada", nullptr},
                              {"empty", ""},
                              {"caf\u00E9", "k\u00E6f\u02C8A"},
                              {"\u00C9COLE", "x"},
                              {"n\u0303", "n\u0303"}};
    // "world" and "Paris" exist only here and are added. "Paris" takes DEFAULT although NOUN is
    // listed first, and "odd" has no DEFAULT, so it is left out.
    const nlohmann::json silver{{"hello", "silver"}, {"world", "w\u02C8\u025C\u0279ld"}, {"read", "zz"},
                                {"Paris", {{"NOUN", "p\u02C8\u025B\u0279\u026As"}, {"DEFAULT", "p\u02C8\u00E6\u0279\u026As"}}},
                                {"odd", {{"NOUN", "o"}}}};
    writeText(work / "us_gold.json", gold.dump());
    writeText(work / "us_silver.json", silver.dump());
    const Status converted = LexiconConversion::convert((work / "us_gold.json").string(), (work / "us_silver.json").string(),
                                                       (work / "us_lexicon_cache.json").string());
    ASSERT_FALSE(converted) << converted->message;
    const nlohmann::json expected{
        {"lower",
         {{"hello", {"h", "\u0259", "l", "\u02C8", "O"}},
          {"read", {"\u0279", "\u02C8", "i", "d"}},
          {"world", {"w", "\u02C8", "\u025C", "\u0279", "l", "d"}},
          {"caf\u00E9", {"k", "\u00E6", "f", "\u02C8", "A"}},
          {"n\u0303", nlohmann::json::array({"n", "\u0303"})}}},
        {"caseSensitive", {{"Hello", nlohmann::json::array({"H", "L"})}, {"\u00C9COLE", nlohmann::json::array({"x"})}, {"Paris", {"p", "\u02C8", "\u00E6", "\u0279", "\u026A", "s"}}}}};
    // Comparing parsed JSON leaves key order and spacing in the file free.
    EXPECT_EQ(nlohmann::json::parse(readFile(work / "us_lexicon_cache.json")), expected);

    // What the lexicon cache makes of it.
    LexiconCache cache;
    // Only h, l and O are allowed here, so the schwa and the stress mark drop out of "hello" and
    // three of its five tokens remain.
    ASSERT_EQ(cache.loadCache((work / "us_lexicon_cache.json").string(), {"h", "l", "O"}), std::nullopt);
    EXPECT_EQ(cache.wordToPhonemes().at("hello"), (std::vector<std::string>{"h", "l", "O"}));

    // An array is valid JSON and still refused with the same text as broken or empty input. Gold
    // stays good throughout, so the message has to name the silver file.
    for (const char* bad : {"[1, 2]", "{", ""}) {
        writeText(work / "us_silver.json", bad);
        const Status refused = LexiconConversion::convert((work / "us_gold.json").string(), (work / "us_silver.json").string(),
                                                         (work / "refused.json").string());
        ASSERT_TRUE(refused) << bad;
        EXPECT_EQ(refused->message, "Could not convert the dictionary " + (work / "us_silver.json").string() + ": it is not a JSON object");
        // A refusal must leave no output behind that a later load could pick up.
        EXPECT_FALSE(std::filesystem::exists(work / "refused.json"));
    }
    std::filesystem::remove_all(work);
}

// Shapes a dictionary file may take beyond the published ones: a word given twice (the later one wins),
// pronunciations that are not strings at the level read, and text that must be escaped again.
TEST(LexiconConversion, ReadsOddShapesAndEscapesWhatItWrites)
{
    const auto work = std::filesystem::temp_directory_path() / "lexicon-conversion-shapes";
    std::filesystem::remove_all(work);
    writeText(work / "us_gold.json",
              R"({"dup": "first", "a\"b": "x\\y", "dup": "second", "deep": {"DEFAULT": {"DEFAULT": "no"}},)"
              R"( "list": ["p"], "num": 3, "ctl\u0001": "z\n", "nested": {"NOUN": {"x": "y"}, "DEFAULT": "ok"}})");
    // "dup" loses to gold, but "list" is used: gold's entry for it is an array, which gives no
    // pronunciation and so does not block silver's.
    writeText(work / "us_silver.json", R"({"dup": "silver", "list": "kept"})");
    ASSERT_FALSE(LexiconConversion::convert((work / "us_gold.json").string(), (work / "us_silver.json").string(),
                                            (work / "out.json").string()));
    // The caseSensitive key is written even when its map is empty, because the cache refuses a
    // file without it.
    const nlohmann::json expected{{"caseSensitive", nlohmann::json::object()},
                                  {"lower",
                                   {{"dup", {"s", "e", "c", "o", "n", "d"}},
                                    {"a\"b", {"x", "\\", "y"}},
                                    {"ctl\u0001", {"z", "\n"}},
                                    {"list", {"k", "e", "p", "t"}},
                                    {"nested", {"o", "k"}}}}};
    EXPECT_EQ(nlohmann::json::parse(readFile(work / "out.json")), expected);
    std::filesystem::remove_all(work);
}

// Dictionaries the conversion reads can make a lexicon larger than the cache may hold: it is refused
// where it is made, saying so, not written to fail every later load.
TEST(LexiconConversion, ALexiconPastTheCacheCapIsRefusedWhereItIsMade)
{
    const auto work = std::filesystem::temp_directory_path() / "lexicon-conversion-cap";
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    // Every phoneme a one-byte letter, written back as a four-byte token: a dictionary at the cap makes
    // nearly four times its size, and a small second one passes the cache's cap.
    const auto writeDictionary = [&work](const char* name, std::uintmax_t bytes, char first) {
        std::ofstream out(work / name, std::ios::binary | std::ios::trunc);
        const std::string phonemes(4000, 'a');
        out << '{';
        // The 32 bytes leave room for what surrounds the phonemes: a comma, four quotes, a colon,
        // the key and the closing brace. For entry 1000 that is 12 bytes. Testing the stream ends
        // the loop if a write fails.
        for (long entry = 0; out && static_cast<std::uintmax_t>(out.tellp()) + phonemes.size() + 32 < bytes; ++entry)
            out << (entry ? ",\"" : "\"") << first << entry << "\":\"" << phonemes << '"';
        out << '}';
    };
    writeDictionary("us_silver.json", LexiconConversion::maxDictionaryBytes, 's');
    writeDictionary("us_gold.json", 2u << 20, 'g');
    // The input must itself be within the dictionary cap, or the refusal could be about the input
    // and not about the lexicon made from it.
    ASSERT_LE(std::filesystem::file_size(work / "us_silver.json"), LexiconConversion::maxDictionaryBytes);

    const Status refused = LexiconConversion::convert((work / "us_gold.json").string(), (work / "us_silver.json").string(),
                                                     (work / "us_lexicon_cache.json").string());

    ASSERT_TRUE(refused);
    // The exact size in front of this fragment depends on the layout written, so only the cap is
    // compared.
    EXPECT_NE(refused->message.find(" bytes, more than the " + std::to_string(LexiconCache::maxFileBytes) + " a lexicon cache may hold"),
              std::string::npos)
        << refused->message;
    EXPECT_FALSE(std::filesystem::exists(work / "us_lexicon_cache.json"));
    std::filesystem::remove_all(work);
}
