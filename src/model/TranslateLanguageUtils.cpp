/*
 * Supplies the target languages offered for each translation engine. Two constant tables hold the
 * rows, build() turns a table into options, and languagesFor() picks the list by engine. The
 * tables differ in more than length: Hindi, Thai and pt-BR appear only in the platform table,
 * while the DeepL table has pt, so a code from one list may be missing in the other.
 */
#include "model/TranslateLanguageUtils.h"

namespace {

struct Row {
    const char* code;
    const char* label;
    const char* flag;
};

const Row kPlatformRows[] = {
    {"ar", "Arabic", "🇸🇦"},
    {"zh-Hans", "Chinese (Simplified)", "🇨🇳"},
    {"zh-Hant", "Chinese (Traditional)", "🇹🇼"},
    {"nl", "Dutch", "🇳🇱"},
    {"en", "English", "🇺🇸"},
    {"fr", "French", "🇫🇷"},
    {"de", "German", "🇩🇪"},
    {"hi", "Hindi", "🇮🇳"},
    {"it", "Italian", "🇮🇹"},
    {"ja", "Japanese", "🇯🇵"},
    {"ko", "Korean", "🇰🇷"},
    {"pl", "Polish", "🇵🇱"},
    {"pt-BR", "Portuguese (Brazil)", "🇧🇷"},
    {"ru", "Russian", "🇷🇺"},
    {"es", "Spanish", "🇪🇸"},
    {"th", "Thai", "🇹🇭"},
    {"tr", "Turkish", "🇹🇷"},
    {"uk", "Ukrainian", "🇺🇦"},
    {"vi", "Vietnamese", "🇻🇳"},
};

// Codes are sent to DeepL unchanged and stored as a job's target language.
const Row kDeepLRows[] = {
    {"ar", "Arabic", "🇸🇦"},
    {"bg", "Bulgarian", "🇧🇬"},
    {"zh-Hans", "Chinese (Simplified)", "🇨🇳"},
    {"zh-Hant", "Chinese (Traditional)", "🇹🇼"},
    {"cs", "Czech", "🇨🇿"},
    {"da", "Danish", "🇩🇰"},
    {"nl", "Dutch", "🇳🇱"},
    {"en", "English", "🇬🇧"},
    {"et", "Estonian", "🇪🇪"},
    {"fi", "Finnish", "🇫🇮"},
    {"fr", "French", "🇫🇷"},
    {"de", "German", "🇩🇪"},
    {"el", "Greek", "🇬🇷"},
    {"hu", "Hungarian", "🇭🇺"},
    {"id", "Indonesian", "🇮🇩"},
    {"it", "Italian", "🇮🇹"},
    {"ja", "Japanese", "🇯🇵"},
    {"ko", "Korean", "🇰🇷"},
    {"lv", "Latvian", "🇱🇻"},
    {"lt", "Lithuanian", "🇱🇹"},
    {"nb", "Norwegian (Bokmål)", "🇳🇴"},
    {"pl", "Polish", "🇵🇱"},
    {"pt", "Portuguese", "🇵🇹"},
    {"ro", "Romanian", "🇷🇴"},
    {"ru", "Russian", "🇷🇺"},
    {"sk", "Slovak", "🇸🇰"},
    {"sl", "Slovenian", "🇸🇮"},
    {"es", "Spanish", "🇪🇸"},
    {"sv", "Swedish", "🇸🇪"},
    {"tr", "Turkish", "🇹🇷"},
    {"uk", "Ukrainian", "🇺🇦"},
    {"vi", "Vietnamese", "🇻🇳"},
};

// Takes the array by reference so that its length is known; a plain pointer would not work in the
// loop. Options keep the row order.
template <size_t N>
QList<LanguageOption> build(const Row (&rows)[N])
{
    QList<LanguageOption> options;
    // The labels and flags hold characters outside ASCII, so the bytes are decoded as UTF-8. The
    // last field of the option is left empty.
    for (const Row& row : rows)
        options.append({QString::fromUtf8(row.code), QString::fromUtf8(row.label), QString::fromUtf8(row.flag), {}});
    return options;
}

} // namespace

const QList<LanguageOption>& TranslateLanguageUtils::appleTranslationLanguages()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<LanguageOption> table = build(kPlatformRows);
    return table;
}

const QList<LanguageOption>& TranslateLanguageUtils::deepLLanguages()
{
    static const QList<LanguageOption> table = build(kDeepLRows);
    return table;
}

const QList<LanguageOption>& TranslateLanguageUtils::languagesFor(TranslateEngine engine)
{
    // Any engine other than deepL gets the platform list.
    return engine == TranslateEngine::deepL ? deepLLanguages() : appleTranslationLanguages();
}
