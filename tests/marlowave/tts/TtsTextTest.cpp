// Constants, error texts and the text preprocessing table.
#include "marlowave/tts/TTSError.h"
#include "marlowave/tts/TtsConstants.h"
#include "marlowave/tts/TtsTextPreprocessor.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

using namespace marlowave;

// Checks fixed strings and the rewriting of text before speech, comparing each result with an
// exact literal. The first two tests read constants only. The rest run on a fixture that sets
// ICU's process-wide default locale to US English before each test and puts the earlier one back
// afterwards, because spelled-out numbers depend on it. Preprocessing returns the rewritten text
// together with phonetic overrides, and the tests check both sides.
TEST(TtsConstants, ErrorDescriptionsKeepTheirFixedTextsAroundThePayload)
{
    EXPECT_EQ(TTSError::modelNotFound("Kokoro model not initialized").message, "Model Kokoro model not initialized not found");
    EXPECT_EQ(TTSError::modelNotFound("kokoro_21_5s.mlmodelc").message, "Model kokoro_21_5s.mlmodelc not found");
    // An empty payload is inserted as it is, so the trailing space here and the double space in
    // the next text belong to the expected strings.
    EXPECT_EQ(TTSError::downloadFailed("").message, "Download failed: ");
    EXPECT_EQ(TTSError::corruptedModel("").message, "Model  is corrupted");
    EXPECT_EQ(TTSError::processingFailed("x").message, "Processing failed: x");
    EXPECT_EQ(TTSError::processingFailed("x").kind, Error::Kind::ttsProcessingFailed);
}

TEST(TtsConstants, VoiceListAndIdRule)
{
    // Has to stop the test on failure, since index 53 below is the last of the 54 entries.
    ASSERT_EQ(TtsConstants::availableVoices.size(), 54u);
    EXPECT_EQ(TtsConstants::availableVoices[0], "af_alloy");
    EXPECT_EQ(TtsConstants::availableVoices[3], "af_heart");
    EXPECT_EQ(TtsConstants::availableVoices[53], "zm_yunyang");
    for (const char* good : {"af_heart", "A-b_9", "x"})
        EXPECT_TRUE(TtsConstants::isValidVoiceId(good)) << good;
    // 65 letters is one over the longest id allowed. The explicit length 3 keeps the embedded NUL;
    // without it the string would end at "a", which is a valid id.
    for (const std::string& bad : std::vector<std::string>{"", "../../x", "a/b", "a b", "a.json", "%2e%2e", std::string(65, 'a'), std::string("a\0b", 3)})
        EXPECT_FALSE(TtsConstants::isValidVoiceId(bad)) << bad;
}

class TextPreprocessing : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = icu::Locale::getDefault();
        UErrorCode status = U_ZERO_ERROR;
        // ICU functions return without acting when the status passed in already holds a failure,
        // so it must start as U_ZERO_ERROR.
        icu::Locale::setDefault(icu::Locale::getUS(), status);
    }
    // Runs after a failed assertion too, so a locale changed inside a test body does not reach
    // later tests.
    void TearDown() override
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_saved, status);
    }
    icu::Locale m_saved;
};

TEST_F(TextPreprocessing, RewritesWrittenFormsIntoWords)
{
    // Several pairs mark where a rule stops: 9:30 loses its colon but 13:45 keeps it, 3.14 is
    // spelled out but "3.5." before the closing full stop is not, and a link target of blank
    // slashes leaves the brackets untouched.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"It costs $5.50.", "It costs 5 dollars and 50 cents."},
        {"$1", "1 dollar"},
        {"$3.00", "3 dollars"},
        {"$5 million", "5 million dollars"},
        {"\u00A31.01", "1 pound and 01 pences"},
        {"\u20AC2.5 million", "2 euros and 5 million cents"},
        {"1,234,567 people", "1234567 people"},
        {"Hello, world", "Hello, world"},
        {"pages 5-10", "pages 5 to 10"},
        {"$5-$10", "5 dollars to 10 dollars"},
        {"3:05", "3 oh 5"},
        {"9:30", "9 30"},
        {"12:00", "12 o'clock"},
        {"13:45", "13:45"},
        {"3.14 is pi", "three point one four is pi"},
        {"2.5kg", "two point five kilograms"},
        {"It is 3.5.", "It is 3.5."},
        {"1 kg", "1 kilogram"},
        {"10 km", "10 kilometers"},
        {"5 ft", "5 foots"},
        {"25\u00B0C", "25 degrees Celsiuses"},
        {"one cup", "one cup"},
        {"three cups", "three cups"},
        {"the 1990s", "the 1990 seconds"},
        {"A vs B", "A versus B"},
        {"A VS B", "A versus B"},
        {"Dr. Smith", "Dr. Smith"},
        {"Dr.Smith", "DoctorSmith"},
        {"[SQL](sequel)", "sequel"},
        {"[x]( )", ""},
        {"[word](/ /)", "[word](/ /)"},
        {"[ ](/a/)", "[ ](/a/)"},
    };
    for (const auto& [input, expected] : cases) {
        const TtsPreprocessingResult result = TtsTextPreprocessor::preprocess(input);
        EXPECT_EQ(result.text, expected) << input;
        EXPECT_TRUE(result.phoneticOverrides.empty()) << input;
    }
}

TEST_F(TextPreprocessing, DecimalsFollowTheCurrentLocale)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale::getGerman(), status);
    // Only the whole part goes through the locale: 3 becomes "drei", while "point" and the digits
    // after it stay English.
    EXPECT_EQ(TtsTextPreprocessor::preprocess("3.14 is pi").text, "drei point one four is pi");
}

TEST_F(TextPreprocessing, PluralsFollowTheSuffixRules)
{
    // "day" has a vowel before its y and takes a plain s, "city" has a consonant and takes ies,
    // and a lone "y" has no letter before it and also takes s.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"inch", "inches"}, {"box", "boxes"}, {"day", "days"}, {"city", "cities"}, {"leaf", "leaves"},
        {"knife", "knives"}, {"y", "ys"}, {"meter", "meters"}, {"degrees Celsius", "degrees Celsiuses"}};
    for (const auto& [word, plural] : cases)
        EXPECT_EQ(TtsTextPreprocessor::pluralize(word), plural) << word;
}

TEST_F(TextPreprocessing, OverridesCarryTheirWordPositionAndTokens)
{
    const TtsPreprocessingResult tomato = TtsTextPreprocessor::preprocess("I say [tomato](/t\u0259m\u02C8e\u026Ato\u028A/) often");
    EXPECT_EQ(tomato.text, "I say tomato often");
    ASSERT_EQ(tomato.phoneticOverrides.size(), 1u);
    const TtsPhoneticOverride& item = tomato.phoneticOverrides[0];
    // Words count from zero: "I" is 0, "say" is 1, "tomato" is 2.
    EXPECT_EQ(item.wordIndex, 2);
    EXPECT_EQ(item.tokens, std::vector<std::string>{"t\u0259m\u02C8e\u026Ato\u028A"});
    // Counts Unicode scalars, not bytes: the nine symbols take 13 bytes in UTF-8, as four of them
    // need two each. The stress mark is the fourth, at index 3.
    EXPECT_EQ(item.scalarTokens.size(), 9u);
    EXPECT_EQ(item.scalarTokens[3], "\u02C8");
    EXPECT_EQ(item.raw, "t\u0259m\u02C8e\u026Ato\u028A");
    EXPECT_EQ(item.word, "tomato");

    const TtsPreprocessingResult york = TtsTextPreprocessor::preprocess("[New York](/nu\u02D0 j\u0254\u02D0k/) is [big](/b/)");
    EXPECT_EQ(york.text, "New York is big");
    ASSERT_EQ(york.phoneticOverrides.size(), 2u);
    EXPECT_EQ(york.phoneticOverrides[0].wordIndex, 0);
    // A blank inside the slashes separates tokens, so two phoneme words give two entries under one
    // override.
    EXPECT_EQ(york.phoneticOverrides[0].tokens, (std::vector<std::string>{"nu\u02D0", "j\u0254\u02D0k"}));
    // The bracketed "New York" takes up positions 0 and 1, so "is" is 2 and "big" is 3.
    EXPECT_EQ(york.phoneticOverrides[1].wordIndex, 3);

    // A word ending right at the bracket counts as a word of its own; a composed form is kept.
    const TtsPreprocessingResult glued = TtsTextPreprocessor::preprocess("go[cafe\u0301](/k/)");
    ASSERT_EQ(glued.phoneticOverrides.size(), 1u);
    EXPECT_EQ(glued.phoneticOverrides[0].wordIndex, 1);
    EXPECT_EQ(glued.phoneticOverrides[0].word, "caf\u00E9");
}
