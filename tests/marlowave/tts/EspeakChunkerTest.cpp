// Real espeak-ng phonemes and the mapping onto the vocabulary; atoms, lookup order and chunking.
#include "../LogRecorder.h"
#include "../ScopedEnvironment.h"
#include "marlowave/tts/EspeakG2P.h"
#include "marlowave/tts/KokoroChunker.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace marlowave;

namespace {

std::set<std::string> ipaVocabulary()
{
    std::set<std::string> vocabulary{" ", ",", ".", "!", "?", "\u02C8", "\u02CC", "\u02D0"};
    for (const char* token : {"a", "b", "d", "e", "f", "h", "i", "j", "k", "l", "m", "n", "o", "p", "r", "s", "t", "u", "v",
                              "w", "z", "\u0259", "\u025B", "\u026A", "\u028A", "\u028C", "\u0251", "\u0254", "\u00E6",
                              "\u0283", "\u0292", "\u03B8", "\u00F0", "\u014B", "\u02A7", "\u02A4", "\u025A", "\u025D",
                              "\u0259l"})
        vocabulary.insert(token);
    return vocabulary;
}

// Puts nothing between tokens, so a comparison of joined text does not show where one token ends;
// the count has to be checked separately.
std::string joined(const std::vector<std::string>& tokens)
{
    std::string text;
    for (const std::string& token : tokens)
        text += token;
    return text;
}

}

TEST(EspeakG2P, PhonemisesWordsWithTheInstalledLibrary)
{
    LogRecorder log;
    auto hello = EspeakG2P::shared().phonemize("hello", "en-us");
    ASSERT_TRUE(hello) << hello.error().message;
    // The result wraps an optional, so success and the presence of phonemes are two separate
    // checks.
    ASSERT_TRUE(hello.value());
    const std::vector<std::string>& tokens = *hello.value();
    EXPECT_EQ(joined(tokens), "h\u0259l\u02C8o\u028A");
    EXPECT_EQ(tokens.size(), 6u);  // one token per scalar, the stress mark included
    EXPECT_EQ(EspeakG2P::shared().currentVoice(), "en-us");

    // The voice is kept across calls; an unknown voice fails and leaves it selected.
    const auto unknown = EspeakG2P::shared().phonemize("hello", "xx-nonexistent");
    ASSERT_FALSE(unknown);
    // rfind with position 0 tests for a prefix, which leaves the status code at the end of the
    // message open.
    EXPECT_EQ(unknown.error().message.rfind("Failed to select eSpeak NG voice xx-nonexistent (status code ", 0), 0u)
        << unknown.error().message;
    EXPECT_EQ(EspeakG2P::shared().currentVoice(), "en-us");
    EXPECT_TRUE(EspeakG2P::shared().phonemize("world", "en-us"));
}

// Builds the folder up one level at a time, so each lookup fails at the next check until the
// voices folder exists. The order of the steps is the test.
TEST(EspeakG2P, DataFolderLookupNamesWhatIsMissing)
{
    const auto root = std::filesystem::temp_directory_path() / "espeak-data-test";
    // Folders left by an interrupted run would let the first lookup get further than it should.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    ScopedEnvironment env{{"ESPEAK_DATA_PATH", root.string()}};
    EXPECT_EQ(EspeakG2P::dataDirectoryURL().error().message, EspeakG2P::Errors::dataBundleMissing().message);
    std::filesystem::create_directories(root / "espeak-ng-data");
    // Started after the first lookup, so the single error counted below belongs to the missing
    // voices folder.
    LogRecorder log;
    EXPECT_EQ(EspeakG2P::dataDirectoryURL().error().message, EspeakG2P::Errors::voicesDirectoryMissing().message);
    ASSERT_EQ(log.messages(AppLogger::Level::error).size(), 1u);
    EXPECT_NE(log.messages(AppLogger::Level::error)[0].find((root / "espeak-ng-data/voices").string()), std::string::npos);
    std::filesystem::create_directories(root / "espeak-ng-data/voices");
    EXPECT_EQ(EspeakG2P::dataDirectoryURL().value(), (root / "espeak-ng-data").string());
    // A root that does not exist gives a different error from a root that exists without the data
    // folder.
    env.set("ESPEAK_DATA_PATH", (root / "absent").string());
    EXPECT_EQ(EspeakG2P::dataDirectoryURL().error().message, EspeakG2P::Errors::frameworkBundleMissing().message);
    std::filesystem::remove_all(root);
}

TEST(EspeakG2P, MapsIpaOntoTheVocabularyGreedily)
{
    struct Case {
        std::vector<std::string> phonemes;
        std::set<std::string> vocabulary;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {{"\u0279", "i"}, {"r", "i"}, {"r", "i"}},
        {{"t", "\u0283"}, {"t", "\u0283", "\u02A7"}, {"t", "\u0283"}},
        {{"t", "\u0283"}, {"\u02A7"}, {"\u02A7"}},
        {{"e", "\u026A"}, {"e"}, {"e"}},
        {{"q", "\u0279"}, {"r"}, {"r"}},
        {{"q", "z"}, {"a"}, {}},
        {{}, {"a"}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EspeakG2P::mapToVocabulary(c.phonemes, c.vocabulary), c.expected) << joined(c.phonemes);
}

TEST(KokoroChunker, CutsTextIntoWordAndPunctuationAtoms)
{
    using Atom = KokoroChunker::AtomToken;
    // The flag is true for words and false for punctuation. The curly apostrophe is turned into a
    // straight one and does not split the word.
    EXPECT_EQ(KokoroChunker::atomize("Don\u2019t stop"), (std::vector<Atom>{{"Don't", true}, {"stop", true}}));
    EXPECT_EQ(KokoroChunker::atomize("rock-n-roll"),
              (std::vector<Atom>{{"rock", true}, {"-", false}, {"n", true}, {"-", false}, {"roll", true}}));
    // The double space leaves no atom of its own.
    EXPECT_EQ(KokoroChunker::atomize("Hi,  there!"),
              (std::vector<Atom>{{"Hi", true}, {",", false}, {"there", true}, {"!", false}}));
    // The atom keeps the # for the rebuilt text, while the lookup key drops it so that the digit
    // can be found.
    EXPECT_EQ(KokoroChunker::atomize("#1"), (std::vector<Atom>{{"#1", true}}));
    EXPECT_EQ(KokoroChunker::lookupKey("#1"), "1");
    EXPECT_EQ(KokoroChunker::atomize("\U0001F600"), (std::vector<Atom>{{"\U0001F600", true}}));
    // An emoji counts as a word but has an empty key, so callers of lookupKey must expect an empty
    // string.
    EXPECT_EQ(KokoroChunker::lookupKey("\U0001F600"), "");
    EXPECT_EQ(KokoroChunker::lookupKey("Don't"), "don't");
}

TEST(KokoroChunker, SpellsOutPlainDigitStringsOnly)
{
    EXPECT_EQ(KokoroChunker::spellOutNumber("42"), (std::vector<std::string>{"forty", "two"}));
    // The number is read by value, so leading zeros add no words.
    EXPECT_EQ(KokoroChunker::spellOutNumber("007"), (std::vector<std::string>{"seven"}));
    // Refused are the empty string, a decimal point, a sign, a value of twenty nines that exceeds
    // 64 bits, and digits outside ASCII.
    for (const char* none : {"", "4.5", "-3", "99999999999999999999", "\u0664\u0662"})
        EXPECT_FALSE(KokoroChunker::spellOutNumber(none)) << none;
}

TEST(KokoroChunker, LooksWordsUpInTheDocumentedOrder)
{
    const std::set<std::string> vocabulary = ipaVocabulary();
    const KokoroChunker::WordMap caseSensitive{{"McDonald", {"m", "k"}}};
    // The only token of "blocked" is not in the vocabulary, so filtering leaves that entry empty.
    const KokoroChunker::WordMap lower{{"hello", {"h", "\u0259"}}, {"blocked", {"\u0279\u0279"}}, {"four", {"f", "\u0254", "r"}},
                                       {"two", {"t", "u"}}};
    std::set<std::string> missing;
    // Passes the word both as written and as its lookup key. The missing set is shared by all
    // calls, so it collects names across them.
    const auto resolve = [&](const std::string& word) {
        return KokoroChunker::resolvePhonemes(word, KokoroChunker::lookupKey(word), lower, caseSensitive, vocabulary, missing).value();
    };
    // Found by its exact spelling; the lowercased key is in neither map.
    EXPECT_EQ(resolve("McDonald"), (std::vector<std::string>{"m", "k"}));
    EXPECT_EQ(resolve("Hello"), (std::vector<std::string>{"h", "\u0259"}));
    // A lexicon entry with nothing usable makes the word missing without trying the engine.
    EXPECT_FALSE(resolve("blocked"));
    // An exact comparison, so it also shows that the two words found earlier were not reported as
    // missing.
    EXPECT_EQ(missing, std::set<std::string>{"blocked"});
    // The engine speaks unknown words; its IPA maps onto the vocabulary.
    const auto engine = resolve("cat");
    ASSERT_TRUE(engine);
    EXPECT_EQ(joined(*engine), "k\u02C8\u00E6t");
    // A letter name when neither lexicon nor engine helps: an empty vocabulary for the engine's IPA.
    const std::set<std::string> lettersOnly{"\u025B", "k", "s"};
    std::set<std::string> none;
    EXPECT_EQ(KokoroChunker::resolvePhonemes("x", "x", {}, {}, lettersOnly, none).value(),
              (std::vector<std::string>{"\u025B", "k", "s"}));
    // Number words from the lexicon, one blank token between words; the final filter drops the blank.
    const std::set<std::string> numberVocabulary{"f", "\u0254", "r", "t", "u", " "};
    EXPECT_EQ(KokoroChunker::resolvePhonemes("42", "42", {{"forty", {"f", "\u0254", "r", "t"}}, {"two", {"t", "u"}}}, {},
                                             numberVocabulary, none).value(),
              (std::vector<std::string>{"f", "\u0254", "r", "t", " ", "t", "u"}));
}

TEST(KokoroChunker, BudgetsAndThresholds)
{
    // The budget is the capacity less 14: 124 gives 110, 300 gives 286 and 15 gives 1. The
    // chunking tests below choose their capacities by this rule.
    EXPECT_EQ(KokoroChunker::budget(124, false), 110);
    EXPECT_EQ(KokoroChunker::mergeThreshold(110), 110);
    EXPECT_EQ(KokoroChunker::budget(300, false), 286);
    // For the larger budget the merge threshold lies below the budget itself, while 110 comes back
    // unchanged.
    EXPECT_EQ(KokoroChunker::mergeThreshold(286), 242);
    EXPECT_EQ(KokoroChunker::budget(15, false), 1);
    // With the flag set the budget is one token smaller.
    EXPECT_EQ(KokoroChunker::budget(124, true), 109);
}

class Chunking : public ::testing::Test {
protected:
    // A failed call is recorded as a test failure and yields an empty list, so callers should
    // assert the size before indexing.
    std::vector<TextChunk> chunk(const std::string& text, int capacity, std::vector<TtsPhoneticOverride> overrides = {})
    {
        const KokoroChunker::Inputs inputs{m_lower, m_caseSensitive, capacity, false, m_vocabulary, std::move(overrides)};
        auto chunks = KokoroChunker::chunk(text, inputs);
        EXPECT_TRUE(chunks);
        return chunks ? chunks.value() : std::vector<TextChunk>{};
    }
    // Each word three tokens, so counts are easy to follow.
    KokoroChunker::WordMap m_lower{{"hello", {"h", "e", "l"}}, {"world", {"w", "o", "r"}}, {"big", {"b", "i", "k"}},
                                   {"dog", {"d", "o", "k"}}, {"runs", {"r", "u", "n"}}, {"fast", {"f", "a", "s"}}};
    // Left empty, so each word is resolved through its lowercased key.
    KokoroChunker::WordMap m_caseSensitive;
    // Holds every token of the lexicon above, plus x for the overrides. The semicolon is left out,
    // and a test below depends on that.
    std::set<std::string> m_vocabulary{" ", ",", ".", "h", "e", "l", "w", "o", "r", "b", "i", "k", "d", "u", "n", "f", "a", "s", "x"};
};

TEST_F(Chunking, JoinsWordsWithBlankTokensAndRebuildsTheText)
{
    LogRecorder log;
    EXPECT_TRUE(chunk("  \n ", 124).empty());
    // Text of whitespace alone is an ordinary case: no chunks, no error and not a single message.
    EXPECT_TRUE(log.messages().empty());

    const auto chunks = chunk("Hello, world.", 124);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].text, "Hello, world.");
    // Words keep their spelling and leave punctuation out; atoms hold both in text order.
    EXPECT_EQ(chunks[0].words, (std::vector<std::string>{"Hello", "world"}));
    EXPECT_EQ(chunks[0].atoms, (std::vector<std::string>{"Hello", ",", "world", "."}));
    // The comma stands where the blank would be, so no blank follows it.
    EXPECT_EQ(chunks[0].phonemes, (std::vector<std::string>{"h", "e", "l", ",", "w", "o", "r", "."}));

    // A mark outside the vocabulary is dropped and the words around it still get their blank.
    const auto dropped = chunk("hello ; world", 124);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].phonemes, (std::vector<std::string>{"h", "e", "l", " ", "w", "o", "r"}));
    // The text is rebuilt from what was kept, so the semicolon and its extra space are gone too.
    EXPECT_EQ(dropped[0].text, "hello world");
}

TEST_F(Chunking, CutsBetweenWordsAtTheBudgetAndNeverEndsOnABlank)
{
    // Capacity 21 gives a budget of 7: two words (3 + 1 + 3) fill a chunk.
    const auto chunks = chunk("hello world big dog runs", 21);
    // Adding a blank and "big" to the first chunk would make 7 + 1 + 3 = 11 tokens, so the cut
    // comes before it. The five words fall into groups of 2, 2 and 1.
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].words, (std::vector<std::string>{"hello", "world"}));
    EXPECT_EQ(chunks[2].words, (std::vector<std::string>{"runs"}));
    for (const TextChunk& piece : chunks) {
        // The blank at a cut belongs to neither side, so it must be missing from the end of one
        // chunk and the start of the next.
        EXPECT_NE(piece.phonemes.front(), " ");
        EXPECT_NE(piece.phonemes.back(), " ");
        EXPECT_LE(piece.phonemes.size(), 7u);
    }
    // A word longer than the budget stands alone.
    const auto alone = chunk("hello", 16);
    ASSERT_EQ(alone.size(), 1u);
    // Capacity 16 leaves a budget of 2, yet the word keeps all 3 tokens: words are not cut inside.
    EXPECT_EQ(alone[0].phonemes.size(), 3u);
}

TEST_F(Chunking, MergesShortSentencesAndSplitsLongOnesAtClauses)
{
    const auto merged = chunk("Hello. World.", 124);
    // Both sentences together are far below the 110 tokens allowed, so they share one chunk.
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].text, "Hello. World.");

    // Budget 9: the clause pieces fit alone, so the cut falls at the comma.
    const auto clauses = chunk("hello world, big dog", 23);
    // "hello world," takes 3 + 1 + 3 + 1 = 8 tokens and "big dog" takes 7. Each fits in 9, but not
    // both together.
    ASSERT_EQ(clauses.size(), 2u);
    EXPECT_EQ(clauses[0].text, "hello world,");
    EXPECT_EQ(clauses[1].text, "big dog");

    // Started here so that the calls above add nothing to the exact list of errors.
    LogRecorder log;
    // The five words after the comma need 15 tokens and 4 blanks, 19 against a budget of 9.
    // Punctuation alone cannot split that, so the cutting passes to the word level.
    const auto deferred = chunk("hello, world big dog runs fast", 23);
    EXPECT_EQ(log.messages(AppLogger::Level::error),
              std::vector<std::string>{"segmentsByPeriodsSplit[0]: no punctuation-based split within capacity; deferring to chunk builder"});
    EXPECT_GE(deferred.size(), 2u);
}

TEST_F(Chunking, AppliesOverridesByWordPosition)
{
    // Word positions count from 0, so 1 is "world".
    const TtsPhoneticOverride first{1, {"x"}, {"x"}, "x", "world"};
    const TtsPhoneticOverride duplicate{1, {"a"}, {"a"}, "a", "world"};
    // Its only token is outside the vocabulary, so "big" keeps its lexicon tokens and a warning is
    // logged.
    const TtsPhoneticOverride useless{2, {"\u2603"}, {"\u2603"}, "\u2603", "big"};
    LogRecorder log;
    // List order decides, not the variable names: the override called duplicate comes first and
    // turns "world" into a, and the one called first is then skipped as stale.
    const auto chunks = chunk("hello world big dog", 124, {duplicate, first, useless});
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].phonemes, (std::vector<std::string>{"h", "e", "l", " ", "a", " ", "b", "i", "k", " ", "d", "o", "k"}));
    EXPECT_EQ(log.messages(AppLogger::Level::error), std::vector<std::string>{"Skipping stale phonetic override for word: world (index 1)"});
    EXPECT_EQ(log.messages(AppLogger::Level::warning),
              std::vector<std::string>{"Phonetic override for word index 2 (word: big) produced no valid tokens; falling back to lexicon"});

    LogRecorder leftover;
    std::vector<TtsPhoneticOverride> beyond;
    // Positions 10 to 16 lie beyond a text of one word, so none is applied. The warning names just
    // the first five of the seven.
    for (int i = 0; i < 7; ++i)
        beyond.push_back({10 + i, {"x"}, {"x"}, "x", "w" + std::to_string(i)});
    chunk("hello", 124, beyond);
    EXPECT_EQ(leftover.messages(AppLogger::Level::warning), std::vector<std::string>{"Unused phonetic overrides for words: w0, w1, w2, w3, w4"});
}
