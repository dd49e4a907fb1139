/*
 * Holds the language tables to exact contents, order and flags: the one for speech models, looked
 * up by model row or by code, and the two for translation targets, chosen by engine. The counts
 * are written out, so adding or removing a language means updating them here. Most comparisons go
 * through codes(), which reduces options to their ids but keeps their order.
 */
#include "model/LanguageUtils.h"
#include "model/SottovoxModel.h"
#include "model/TranslateLanguageUtils.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

QStringList codes(const QList<LanguageOption>& options)
{
    QStringList ids;
    for (const LanguageOption& option : options)
        ids << option.id;
    return ids;
}

} // namespace

TEST(LanguageUtils, FullTableInDisplayOrderWithUniqueCodes)
{
    // No model means no restriction, so the full table comes back.
    const QList<LanguageOption> all = LanguageUtils::languagesForModel(nullptr);
    ASSERT_EQ(all.size(), 98);
    EXPECT_EQ(all, LanguageUtils::whisperLanguages());
    EXPECT_EQ(all.first(), (LanguageOption{"auto", "Auto Detect", "🌐", {"tiny", "base", "small", "medium", "large_v2",
                                                                          "large_v2_turbo", "large_v3", "large_v3_turbo",
                                                                          "Marlowave_v3"}}));
    EXPECT_EQ(all.last().id, "zu");

    const QStringList ids = codes(all);
    // A set drops duplicates, so it keeps the size 98 only if no code occurs twice.
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 98);
    // The three places where display order departs from the alphabet.
    EXPECT_EQ(ids.indexOf("sq"), ids.indexOf("ar") + 1);
    EXPECT_EQ(ids.indexOf("mi") + 1, ids.indexOf("mk"));
    EXPECT_EQ(ids.indexOf("pa") + 1, ids.indexOf("ps"));
}

TEST(LanguageUtils, FlagsWithVariationSelectorsAndPlainBlackFlag)
{
    struct Case {
        const char* code;
        const char* label;
        const char* flag;
    };
    // U+FE0F asks for the emoji form of the character before it. It is a character of its own in
    // the string, so a flag that lost it would no longer be equal. The Welsh entry is the bare
    // black flag with nothing after it.
    const Case cases[] = {
        {"eo", "Esperanto", "\U0001F3F3\uFE0F"}, {"sa", "Sanskrit", "\U0001F3F3\uFE0F"},
        {"la", "Latin", "\U0001F3DB\uFE0F"},     {"cy", "Welsh", "\U0001F3F4"},
        {"yue", "Cantonese", "🇭🇰"},             {"ht", "Haitian Creole", "🇭🇹"},
    };
    for (const Case& c : cases) {
        const auto option = LanguageUtils::findLanguage(c.code);
        ASSERT_TRUE(option) << c.code;
        EXPECT_EQ(option->label, QString::fromUtf8(c.label));
        EXPECT_EQ(option->flag, QString::fromUtf8(c.flag)) << c.code;
    }
}

TEST(LanguageUtils, LanguagesOfaModelRow)
{
    struct Case {
        const char* model;
        ModelType engine;
        QStringList expected;
    };
    // The order follows the English names, not the codes: zh (Chinese) comes before da (Danish),
    // and nl (Dutch) after it.
    const QStringList platformSpeech = {"zh", "da", "nl", "en", "fr", "de", "it", "ja", "ko", "no", "pt", "es", "sv", "tr", "vi"};
    const QStringList everyLanguage = codes(LanguageUtils::whisperLanguages());
    // Ids match exactly: "Marlowave_v3" gives auto, but "marlowave_v3" gives nothing. An unknown
    // or empty id gives an empty list unless the engine is whisperCpp, which is why
    // "whisper_cpp_large_v3" appears with both engines.
    const Case cases[] = {
        {"apple_on_device", ModelType::apple, platformSpeech},
        {"Marlowave_v3", ModelType::marlowave, {"auto"}},
        {"Marlowave_v2", ModelType::marlowave, {"en"}},
        {"large_v3_turbo_korean", ModelType::whisper, {"ko"}},
        {"large_v3_german", ModelType::whisper, {"de"}},
        {"large_v3_turbo_german", ModelType::whisper, {"de"}},
        {"large_v3_chinese", ModelType::whisper, {"zh"}},
        {"tiny_en", ModelType::whisper, {"en"}},
        {"distilled_large_v3_turbo", ModelType::whisper, {"en"}},
        {"large_v3_turbo", ModelType::whisper, everyLanguage},
        {"marlowave_v3", ModelType::marlowave, {}},
        {"", ModelType::whisper, {}},
        // The table lists no ggml row; whisper.cpp rows, whatever their id, take every language.
        {"whisper_cpp_large_v3", ModelType::whisperCpp, everyLanguage},
        {"whisper_cpp_distil_large_v3_5", ModelType::whisperCpp, everyLanguage},
        {"whisper_cpp_large_v3", ModelType::whisper, {}},
    };
    for (const Case& c : cases) {
        // Only the id and the engine vary between the rows; the other arguments are fillers.
        const SottovoxModel row(c.model, "Name", "1 GB", std::nullopt, "file", false, std::nullopt, c.engine);
        EXPECT_EQ(codes(LanguageUtils::languagesForModel(&row)), c.expected) << c.model;
    }
    EXPECT_EQ(LanguageUtils::languagesForModel(nullptr).size(), 98);
}

TEST(LanguageUtils, EnglishListsEveryEnglishCapableRowInOrder)
{
    const auto english = LanguageUtils::findLanguage("en");
    ASSERT_TRUE(english);
    EXPECT_EQ(english->forModels,
              (QStringList{"tiny", "tiny_en", "base", "base_en", "small", "small_en", "medium", "medium_en",
                           "large_v2", "large_v2_turbo", "large_v3", "large_v3_turbo", "Marlowave_v2",
                           "distilled_large_v3", "distilled_large_v3_turbo", "apple_on_device"}));
    const auto german = LanguageUtils::findLanguage("de");
    ASSERT_TRUE(german);
    // Skips the first eight entries and compares just the tail, where the German rows come before
    // the Apple one.
    EXPECT_EQ(german->forModels.mid(8), (QStringList{"large_v3_german", "large_v3_turbo_german", "apple_on_device"}));
}

TEST(LanguageUtils, FindLanguageMatchesCodesExactly)
{
    const auto automatic = LanguageUtils::findLanguage("auto");
    ASSERT_TRUE(automatic);
    EXPECT_EQ(automatic->label, "Auto Detect");
    // No trimming, case folding or fallback takes place. "zh-Hans" is a code of the translation
    // tables and is not found in this one.
    for (const char* missing : {"EN", "Auto", "xx", "", " en", "zh-Hans"})
        EXPECT_FALSE(LanguageUtils::findLanguage(missing)) << missing;
}

TEST(LanguageOption, EqualityAndHashCoverEveryField)
{
    // Each variant differs from base in a single field; the fourth has the same models in another
    // order, which also counts as different.
    const LanguageOption base{"en", "English", "🇬🇧", {"tiny", "base"}};
    const LanguageOption variants[] = {
        {"EN", "English", "🇬🇧", {"tiny", "base"}},
        {"en", "english", "🇬🇧", {"tiny", "base"}},
        {"en", "English", "🇺🇸", {"tiny", "base"}},
        {"en", "English", "🇬🇧", {"base", "tiny"}},
        {"en", "English", "🇬🇧", {"tiny"}},
    };
    for (const LanguageOption& other : variants)
        EXPECT_NE(base, other) << other.id.toStdString();
    const LanguageOption copy = base;
    EXPECT_EQ(base, copy);
    EXPECT_EQ(qHash(base), qHash(copy));
    // variants[3] differs only in the order of its models, so the hash has to depend on that
    // order.
    EXPECT_NE(qHash(base), qHash(variants[3]));
}

TEST(TranslateLanguageUtils, TargetTablesFollowTheEngine)
{
    const QList<LanguageOption>& platform = TranslateLanguageUtils::appleTranslationLanguages();
    const QList<LanguageOption>& deepL = TranslateLanguageUtils::deepLLanguages();
    // These stop the test on a wrong size, before the fixed positions below are read.
    ASSERT_EQ(platform.size(), 19);
    ASSERT_EQ(deepL.size(), 32);
    EXPECT_EQ(codes(platform).mid(0, 5), (QStringList{"ar", "zh-Hans", "zh-Hant", "nl", "en"}));
    EXPECT_EQ(platform[12], (LanguageOption{"pt-BR", "Portuguese (Brazil)", "🇧🇷", {}}));
    // The same code can carry another flag in each table: "en" is 🇺🇸 here and 🇬🇧 for DeepL.
    EXPECT_EQ(platform[4].flag, "🇺🇸");
    EXPECT_EQ(deepL[7], (LanguageOption{"en", "English", "🇬🇧", {}}));
    EXPECT_EQ(deepL[20], (LanguageOption{"nb", "Norwegian (Bokmål)", "🇳🇴", {}}));
    EXPECT_EQ(deepL.last().id, "vi");
    for (const LanguageOption& option : platform + deepL)
        EXPECT_TRUE(option.forModels.isEmpty()) << option.id.toStdString();

    // Compares addresses, not contents: languagesFor has to return a reference to the same table
    // and not a copy.
    EXPECT_EQ(&TranslateLanguageUtils::languagesFor(TranslateEngine::deepL), &deepL);
    EXPECT_EQ(&TranslateLanguageUtils::languagesFor(TranslateEngine::apple), &platform);
}
