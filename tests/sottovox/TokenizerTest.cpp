/*
 * Exercises the tokenizer from single bytes up to the choice of the folder it is loaded from. Most
 * tests take a generated vocabulary and look ids up by text through GeneratedTokenizer::id, while
 * a few fixed ids such as 50258 pin the special tokens. Bad input must come back as a failed
 * result with a telling message, not as an exception. The folder tests write real files and delete
 * them again, and FakeHub takes the place of downloading.
 */
#include "GeneratedTokenizer.h"

#include "sottovox/ModelUtilities.h"
#include "sottovox/Utf8Text.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace sottovox;

namespace {

// U+FFFD in UTF-8, the character that stands for undecodable bytes.
const std::string replacement = "\xef\xbf\xbd";

} // namespace

TEST(TokenizerTest, EveryVocabularyEntryDecodesToItsBytes)
{
    const auto tokenizer = GeneratedTokenizer::bpe();
    const auto words = GeneratedTokenizer::vocabulary();
    // The position in the list is the token id. decodeBytes() returns the bytes untouched, while
    // decode() returns valid UTF-8, so the two differ for entries that hold part of a character.
    for (size_t id = 0; id < words.size(); ++id) {
        EXPECT_EQ(tokenizer->decodeBytes({int64_t(id)}), words[id]) << id;
        EXPECT_EQ(tokenizer->decode({int64_t(id)}), Utf8Text::repaired(words[id])) << id;
    }
    // A lone lead byte turns into the replacement character, so text must be decoded from all its
    // tokens together and not joined from pieces decoded one by one.
    EXPECT_EQ(tokenizer->decode({GeneratedTokenizer::id("\xc3")}), replacement);
    EXPECT_EQ(tokenizer->decode({GeneratedTokenizer::id(" caf\xc3\xa9")}), " caf\xc3\xa9");
}

TEST(TokenizerTest, InvalidUtf8RunsBecomeReplacementGroups)
{
    struct Case {
        std::string bytes;
        std::string text;
    };
    // A valid beginning that is cut short counts as one group, and a byte that cannot start or
    // continue a character counts by itself. After ED, UTF-8 allows 80 to 9F only, so in ED A0 80
    // the three bytes fail separately.
    const Case cases[] = {
        {"\xe4\xbd", replacement},                                // a character cut short: one group
        {"\xe4\xbd\xa0", "\xe4\xbd\xa0"},                         // the whole character
        {"\xff\xfe", replacement + replacement},                  // two bytes no character starts with
        {"a\xc3(b", "a" + replacement + "(b"},                    // a lead byte followed by ASCII
        {"\xed\xa0\x80", replacement + replacement + replacement}, // an encoded surrogate
        {"\xf0\x9f\x98", replacement},                             // four-byte character missing its last byte
    };
    for (const Case& c : cases) {
        std::vector<int64_t> ids;
        // Each byte becomes a token of its own, so a whole character comes out right only if the
        // bytes are joined before they are repaired.
        for (char b : c.bytes)
            ids.push_back(GeneratedTokenizer::id(std::string(1, b)));
        EXPECT_EQ(GeneratedTokenizer::bpe()->decode(ids), c.text);
    }
}

TEST(TokenizerTest, EncodingFindsMergesAndSpecialTokensAndRoundTrips)
{
    const auto tokenizer = GeneratedTokenizer::bpe();
    EXPECT_EQ(tokenizer->encode(" the caf\xc3\xa9"),
              (std::vector<int64_t>{GeneratedTokenizer::id(" the"), GeneratedTokenizer::id(" caf\xc3\xa9")}));
    const std::vector<int64_t> mixed = tokenizer->encode("<|startoftranscript|>Hello world, it's 42!");
    // The special text is recognised as a unit and becomes one id instead of being split into
    // pieces.
    EXPECT_EQ(mixed.front(), 50258);
    EXPECT_EQ(mixed[1], GeneratedTokenizer::id("H")); // no merge chain leads to "Hello", so BPE never reaches it
    EXPECT_EQ(tokenizer->decode(mixed), "<|startoftranscript|>Hello world, it's 42!");
    // Tabs, double spaces and a multi-byte character must survive unchanged, as nothing is
    // normalised on the way.
    EXPECT_EQ(tokenizer->decode(tokenizer->encode("\xe4\xbd\xa0 ab\tab  x")), "\xe4\xbd\xa0 ab\tab  x");
    EXPECT_EQ(tokenizer->tokenToId("<|en|>"), 50259);
    EXPECT_EQ(tokenizer->idToToken(50364), "<|0.00|>");
    EXPECT_FALSE(tokenizer->tokenToId("<|xx|>"));
    // This id has no entry, which gives an empty result and not an error.
    EXPECT_FALSE(tokenizer->idToToken(49000));
}

TEST(TokenizerTest, BrokenFilesAreRefused)
{
    const nlohmann::json config = nlohmann::json::object();
    // In order: an unsupported model type, a missing vocabulary, a merge whose parts are not all
    // in the vocabulary, a negative id, and an array in place of the object.
    for (const char* data : {R"({"model":{"type":"WordPiece","vocab":{}}})", R"({"model":{"type":"BPE"}})",
                             R"({"model":{"type":"BPE","vocab":{"a":0},"merges":["a b"]}})",
                             R"({"model":{"type":"BPE","vocab":{"a":-1}}})", R"([1,2])"})
        EXPECT_FALSE(BpeTokenizer::fromJson(config, nlohmann::json::parse(data))) << data;
    // The configuration is checked as well and must be an object.
    EXPECT_FALSE(BpeTokenizer::fromJson(nlohmann::json::array(), nlohmann::json::parse(R"({"model":{"type":"BPE","vocab":{}}})")));
}

// A tokenizer file that is not a regular file, or fails to read, is refused with the reason, never thrown
// or waited on.
TEST(TokenizerTest, FilesThatCannotBeReadAreRefusedWithTheReason)
{
    namespace fs = std::filesystem;
    const std::string folder = std::string(std::getenv("HOME")) + "/unreadable-tokenizer";
    // /proc/self/mem passes for a regular file, but reading it from the start fails because
    // nothing is mapped there. /dev/zero would deliver bytes without end, so it has to be refused
    // by its file type before it is read.
    const struct {
        const char* target;
        const char* reason;
    } cases[] = {{"/proc/self/mem", "Input/output error"}, {"/dev/zero", "is not a regular file"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // A failed ASSERT leaves the test before the cleanup at its end, so remains of an earlier
        // run are cleared here.
        fs::remove_all(folder);
        GeneratedTokenizer::write(folder);
        // The other written files stay intact, so the refusal can be put down to tokenizer.json.
        fs::remove(folder + "/tokenizer.json");
        fs::create_symlink(c.target, folder + "/tokenizer.json");
        const auto loaded = BpeTokenizer::load(folder);
        ASSERT_FALSE(loaded);
        EXPECT_NE(loaded.error().message().find("Cannot read tokenizer.json in " + folder), std::string::npos) << loaded.error().message();
        EXPECT_NE(loaded.error().message().find(c.reason), std::string::npos) << loaded.error().message();
    }
    // Deletes the symlink itself, not what it points to.
    fs::remove_all(folder);
}

// Fields of the wrong JSON type are refused with an error naming the field, never thrown.
TEST(TokenizerTest, FieldsOfTheWrongTypeAreNamed)
{
    // The expected names include their quotes, so "model" is not satisfied by a message about
    // "model.type". List entries are named by their index from zero: in ["a b",3] the number is
    // merges[1].
    const struct {
        const char* data;
        const char* field;
    } cases[] = {
        {R"({"model":{"type":7,"vocab":{}}})", "\"model.type\""},
        {R"({"model":"BPE"})", "\"model\""},
        {R"({"model":{"type":"BPE","vocab":[]}})", "\"model.vocab\""},
        {R"({"model":{"type":"BPE","vocab":{"a":"0"}}})", "\"model.vocab\""},
        {R"({"model":{"type":"BPE","vocab":{"a":0,"b":1},"merges":"a b"}})", "\"model.merges\""},
        {R"({"model":{"type":"BPE","vocab":{"a":0,"b":1},"merges":["a b",3]}})", "\"model.merges[1]\""},
        {R"({"model":{"type":"BPE","vocab":{"a":0,"b":1},"merges":[["a",1]]}})", "\"model.merges[0]\""},
        {R"({"model":{"type":"BPE","vocab":{}},"added_tokens":{"id":1}})", "\"added_tokens\""},
        {R"({"model":{"type":"BPE","vocab":{}},"added_tokens":[{"id":"1","content":"x"}]})", "\"added_tokens[0].id\""},
        {R"({"model":{"type":"BPE","vocab":{}},"added_tokens":[{"id":1,"content":5}]})", "\"added_tokens[0].content\""},
        {R"({"model":{"type":"BPE","vocab":{}},"added_tokens":[{"id":-4,"content":"x"}]})", "\"added_tokens[0].id\""},
    };
    for (const auto& c : cases) {
        const auto tokenizer = BpeTokenizer::fromJson(nlohmann::json::object(), nlohmann::json::parse(c.data));
        ASSERT_FALSE(tokenizer) << c.data;
        EXPECT_NE(tokenizer.error().message().find(c.field), std::string::npos) << tokenizer.error().message();
    }
    // Merges written as pairs are valid, so [["a",1]] above is refused for its number and not for
    // its shape.
    EXPECT_TRUE(BpeTokenizer::fromJson(nlohmann::json::object(),
                                       nlohmann::json::parse(R"({"model":{"type":"BPE","vocab":{"a":0,"b":1,"ab":2},"merges":[["a","b"]]}})")));
}

TEST(TokenizerTest, WrapperResolvesSpecialAndLanguageTokensWithFallbacks)
{
    const auto wrapper = GeneratedTokenizer::wrapper();
    const SpecialTokens& t = wrapper->specialTokens();
    // The end token is the first special id, so ordinary text tokens lie below it.
    EXPECT_EQ(t.endToken, t.specialTokenBegin);
    EXPECT_EQ(t.startOfTranscriptToken, 50258);
    EXPECT_EQ(t.timeTokenBegin, 50364);
    EXPECT_EQ(t.whitespaceToken, 220); // the vocabulary holds a space in its printable form only
    EXPECT_TRUE(wrapper->allLanguageTokens().count(50259));
    EXPECT_EQ(wrapper->allLanguageTokens().size(), 99u); // the multilingual vocabulary has no Cantonese token

    // A vocabulary with none of the special texts: every fixed id stands in, no language token is found.
    const auto bare = BpeTokenizer::fromJson(nlohmann::json::object(), nlohmann::json::parse(R"({"model":{"type":"BPE","vocab":{"a":0,"<|en|>":1}}})"));
    ASSERT_TRUE(bare);
    const WhisperTokenizerWrapper fallback(bare.value());
    // Comparing the whole struct shows that each field other than englishToken keeps its default.
    EXPECT_EQ(fallback.specialTokens(), SpecialTokens{.englishToken = 1});
    EXPECT_TRUE(fallback.allLanguageTokens().empty()); // "<|en|>" is 1, not above the end token
}

TEST(TokenizerTest, WordsSplitBySpacesOrByCharactersAfterTheDominantScript)
{
    const auto wrapper = GeneratedTokenizer::wrapper();
    const auto id = GeneratedTokenizer::id;
    // " Hello" arrives as a space and a piece, "," alone, " caf" + two bytes of é, "ab" without a space.
    const std::vector<int64_t> latin{50364, id(" "), id("Hello"), id(","), id(" caf"), id("\xc3"), id("\xa9"), id("ab"), 50365};
    const WordSplit words = wrapper->splitIntoWords(latin);
    // The word " caf\xc3\xa9" is written as two literals because a hex escape takes in all hex
    // digits that follow, and "ab" would be read as part of it. The time tokens at both ends form
    // words of their own.
    EXPECT_EQ(words.first, (std::vector<std::string>{"<|0.00|>", " Hello", ",", " caf\xc3\xa9" "ab", "<|0.02|>"}));
    // The ids are grouped just like the texts, so index 3 holds the four tokens behind the fourth
    // word.
    EXPECT_EQ(words.second[3], (std::vector<int64_t>{id(" caf"), id("\xc3"), id("\xa9"), id("ab")}));

    // Chinese text splits per character; the bytes of one character form one word. A cut-off tail stays
    // a word of its own, since word timing needs every token in some word.
    const std::vector<int64_t> han{id("\xe4"), id("\xbd"), id("\xa0"), id("\xe5"), id("\xa5"), id("\xbd"), id("\xe4"), id("\xbd")};
    const WordSplit characters = wrapper->splitIntoWords(han);
    // Eight byte tokens form words of 3, 3 and 2 tokens. The last two bytes are an unfinished
    // character and show as one replacement character.
    EXPECT_EQ(characters.first, (std::vector<std::string>{"\xe4\xbd\xa0", "\xe5\xa5\xbd", "\xef\xbf\xbd"}));
    EXPECT_EQ(characters.second[1].size(), 3u);
    EXPECT_TRUE(wrapper->splitIntoWords({}).first.empty());
}

namespace {

// Maps a repository name to a folder below the base without checking that it exists. A download is
// recorded and answered from memory; it writes nothing, so the folders on disk stay as the test
// left them.
class FakeHub : public TokenizerHub {
public:
    explicit FakeHub(std::string base) : m_base(std::move(base)) {}
    std::string localRepositoryFolder(const std::string& repository) const override { return m_base + "/models/" + repository; }
    Result<std::shared_ptr<const BpeTokenizer>, WhisperError> downloadTokenizer(const std::string& repository) override
    {
        downloads.push_back(repository);
        return GeneratedTokenizer::bpe();
    }
    std::vector<std::string> downloads;

private:
    std::string m_base;
};

} // namespace

TEST(TokenizerTest, PrepareSearchesLocalFoldersInOrderBeforeDownloading)
{
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's folders.
    const std::string base = (fs::temp_directory_path() / ("sottovox-hub-" + std::to_string(::getpid()))).string();
    FakeHub hub(base);
    const std::string repository = hub.localRepositoryFolder("openai/whisper-tiny");
    const std::string own = GeneratedTokenizer::write(base + "/own");
    GeneratedTokenizer::write(repository);

    // Both folders hold complete files at this point, and the one of the repository wins over the
    // one passed in.
    auto found = ModelUtilities::prepareTokenizer(ModelVariant::tiny, own, {}, hub);
    ASSERT_TRUE(found);
    EXPECT_EQ(dynamic_cast<WhisperTokenizerWrapper&>(*found.value()).tokenizerFolder(), repository);
    EXPECT_TRUE(hub.downloads.empty());

    // Without its configuration file the repository folder no longer counts. The hub is then asked
    // exactly once, even though the folder passed as second argument is complete.
    fs::remove(repository + "/tokenizer_config.json");
    auto downloaded = ModelUtilities::prepareTokenizer(ModelVariant::tiny, own, {base + "/elsewhere"}, hub);
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(hub.downloads, (std::vector<std::string>{"openai/whisper-tiny"}));

    fs::remove_all(repository);
    // A listed folder that does not exist is passed over and the search goes on to the next one.
    auto fromOwn = ModelUtilities::prepareTokenizer(ModelVariant::tiny, std::nullopt, {base + "/nothing", own}, hub);
    EXPECT_EQ(dynamic_cast<WhisperTokenizerWrapper&>(*fromOwn.value()).tokenizerFolder(), own);
    fs::remove_all(base);
}

TEST(TokenizerTest, VariantsAndModelFolders)
{
    struct Case {
        int64_t vocabulary, width;
        ModelVariant variant;
    };
    // The vocabulary size is looked at first: 51866 means largev3 even at width 384, and 51864
    // means an English variant, which falls back to baseEn at 1280. For 51865 the width decides,
    // with base for unknown widths such as 1000. An unknown vocabulary size gives base whatever
    // 384 would suggest.
    for (const Case& c : {Case{51865, 1280, ModelVariant::largev2}, Case{51864, 1280, ModelVariant::baseEn},
                          Case{51866, 384, ModelVariant::largev3}, Case{51865, 1000, ModelVariant::base},
                          Case{50000, 384, ModelVariant::base}, Case{51864, 384, ModelVariant::tinyEn},
                          Case{51865, 768, ModelVariant::small}, Case{51865, 256, ModelVariant::base}})
        EXPECT_EQ(ModelUtilities::inferVariant(c.vocabulary, c.width), c.variant) << c.vocabulary << " " << c.width;
    EXPECT_EQ(ModelUtilities::tokenizerRepository(ModelVariant::largev3), "openai/whisper-large-v3");
    // Paths are cut down to their top folder and repeats are dropped. The result runs from small
    // to large models, neither in input order nor alphabetically: the distil folder comes first in
    // the input but third in the result.
    EXPECT_EQ(ModelUtilities::listModelFolders({"distil-whisper_distil-large-v3/a.bin", "openai_whisper-tiny.en/x",
                                                "openai_whisper-tiny/y", "openai_whisper-tiny/z", "tiny.txt", "large-notes",
                                                "openai_whisper-tiny.en/w"}),
              (std::vector<std::string>{"openai_whisper-tiny", "openai_whisper-tiny.en", "distil-whisper_distil-large-v3",
                                        "large-notes"}));
}
