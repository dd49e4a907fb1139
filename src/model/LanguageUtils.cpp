/*
 * Builds the table of transcription languages once and answers lookups from it. The first call to
 * whisperLanguages turns the constant rows into options and has modelsFor attach the model ids
 * each language is offered for; later calls return the same list. The two lookups scan that list
 * in order, so their results keep its display order, and they hand out copies. Support is stored
 * per language, so finding what one model offers means testing every row for its id.
 */
#include "model/LanguageUtils.h"

#include "model/SottovoxModel.h"

namespace {

// Plain pointers to string literals, read as UTF-8 when the table is built, which the flags need
// since they lie outside ASCII.
struct Row {
    const char* code;
    const char* label;
    const char* flag;
};

// Display order: alphabetical by English name, except Albanian after Arabic,
// Maori before Macedonian and Punjabi before Pashto.
const Row kRows[] = {
    {"auto", "Auto Detect", "🌐"},
    {"af", "Afrikaans", "🇿🇦"},
    {"am", "Amharic", "🇪🇹"},
    {"ar", "Arabic", "🇸🇦"},
    {"sq", "Albanian", "🇦🇱"},
    {"hy", "Armenian", "🇦🇲"},
    {"az", "Azerbaijani", "🇦🇿"},
    {"eu", "Basque", "🇪🇸"},
    {"be", "Belarusian", "🇧🇾"},
    {"bn", "Bengali", "🇧🇩"},
    {"bs", "Bosnian", "🇧🇦"},
    {"br", "Breton", "🇫🇷"},
    {"bg", "Bulgarian", "🇧🇬"},
    {"yue", "Cantonese", "🇭🇰"},
    {"ca", "Catalan", "🇪🇸"},
    {"zh", "Chinese", "🇨🇳"},
    {"hr", "Croatian", "🇭🇷"},
    {"cs", "Czech", "🇨🇿"},
    {"da", "Danish", "🇩🇰"},
    {"nl", "Dutch", "🇳🇱"},
    {"en", "English", "🇬🇧"},
    {"eo", "Esperanto", "🏳️"},
    {"et", "Estonian", "🇪🇪"},
    {"fo", "Faroese", "🇫🇴"},
    {"fi", "Finnish", "🇫🇮"},
    {"fr", "French", "🇫🇷"},
    {"gl", "Galician", "🇪🇸"},
    {"ka", "Georgian", "🇬🇪"},
    {"de", "German", "🇩🇪"},
    {"el", "Greek", "🇬🇷"},
    {"gu", "Gujarati", "🇮🇳"},
    {"ht", "Haitian Creole", "🇭🇹"},
    {"ha", "Hausa", "🇳🇬"},
    {"haw", "Hawaiian", "🇺🇸"},
    {"he", "Hebrew", "🇮🇱"},
    {"hi", "Hindi", "🇮🇳"},
    {"hu", "Hungarian", "🇭🇺"},
    {"is", "Icelandic", "🇮🇸"},
    {"id", "Indonesian", "🇮🇩"},
    {"it", "Italian", "🇮🇹"},
    {"ja", "Japanese", "🇯🇵"},
    {"jw", "Javanese", "🇮🇩"},
    {"kn", "Kannada", "🇮🇳"},
    {"kk", "Kazakh", "🇰🇿"},
    {"km", "Khmer", "🇰🇭"},
    {"ko", "Korean", "🇰🇷"},
    {"ku", "Kurdish", "🇹🇷"},
    {"ky", "Kyrgyz", "🇰🇬"},
    {"lo", "Lao", "🇱🇦"},
    {"la", "Latin", "🏛️"},
    {"lv", "Latvian", "🇱🇻"},
    {"lt", "Lithuanian", "🇱🇹"},
    {"lb", "Luxembourgish", "🇱🇺"},
    {"mi", "Maori", "🇳🇿"},
    {"mk", "Macedonian", "🇲🇰"},
    {"mg", "Malagasy", "🇲🇬"},
    {"ms", "Malay", "🇲🇾"},
    {"ml", "Malayalam", "🇮🇳"},
    {"mt", "Maltese", "🇲🇹"},
    {"mr", "Marathi", "🇮🇳"},
    {"mn", "Mongolian", "🇲🇳"},
    {"my", "Myanmar", "🇲🇲"},
    {"ne", "Nepali", "🇳🇵"},
    {"no", "Norwegian", "🇳🇴"},
    {"nn", "Nynorsk", "🇳🇴"},
    {"oc", "Occitan", "🇫🇷"},
    {"pa", "Punjabi", "🇮🇳"},
    {"ps", "Pashto", "🇦🇫"},
    {"fa", "Persian", "🇮🇷"},
    {"pl", "Polish", "🇵🇱"},
    {"pt", "Portuguese", "🇵🇹"},
    {"ro", "Romanian", "🇷🇴"},
    {"ru", "Russian", "🇷🇺"},
    {"sa", "Sanskrit", "🏳️"},
    {"sr", "Serbian", "🇷🇸"},
    {"si", "Sinhala", "🇱🇰"},
    {"sk", "Slovak", "🇸🇰"},
    {"sl", "Slovenian", "🇸🇮"},
    {"so", "Somali", "🇸🇴"},
    {"es", "Spanish", "🇪🇸"},
    {"su", "Sundanese", "🇮🇩"},
    {"sw", "Swahili", "🇹🇿"},
    {"sv", "Swedish", "🇸🇪"},
    {"ta", "Tamil", "🇮🇳"},
    {"tt", "Tatar", "🇷🇺"},
    {"te", "Telugu", "🇮🇳"},
    {"th", "Thai", "🇹🇭"},
    {"tr", "Turkish", "🇹🇷"},
    {"tk", "Turkmen", "🇹🇲"},
    {"uk", "Ukrainian", "🇺🇦"},
    {"ur", "Urdu", "🇵🇰"},
    {"uz", "Uzbek", "🇺🇿"},
    {"vi", "Vietnamese", "🇻🇳"},
    {"cy", "Welsh", "🏴"},
    {"xh", "Xhosa", "🇿🇦"},
    {"yi", "Yiddish", "🇮🇱"},
    {"yo", "Yoruba", "🇳🇬"},
    {"zu", "Zulu", "🇿🇦"},
};

// Every language is offered for the multilingual Whisper rows.
const QStringList kMultilingualModels = {
    "tiny", "base", "small", "medium", "large_v2", "large_v2_turbo", "large_v3", "large_v3_turbo",
};

// English interleaves the English-only rows with the multilingual ones.
const QStringList kEnglishModels = {
    "tiny", "tiny_en", "base", "base_en", "small", "small_en", "medium", "medium_en",
    "large_v2", "large_v2_turbo", "large_v3", "large_v3_turbo",
    "Marlowave_v2", "distilled_large_v3", "distilled_large_v3_turbo", "apple_on_device",
};

// Ids a language gets on top of the multilingual ones. English never reaches this, since modelsFor
// answers it first.
QStringList extraModels(const QString& code)
{
    // No other row lists this id, so a model with it is offered Auto Detect alone.
    if (code == "auto")
        return {"Marlowave_v3"};
    if (code == "zh")
        return {"large_v3_chinese", "apple_on_device"};
    if (code == "de")
        return {"large_v3_german", "large_v3_turbo_german", "apple_on_device"};
    if (code == "ko")
        return {"large_v3_turbo_korean", "apple_on_device"};
    // The codes whose only addition is apple_on_device. Chinese, German and Korean return earlier,
    // so their branches must name that id themselves; "auto" gets no such entry.
    static const QStringList platformSpeechCodes = {"da", "nl", "fr", "it", "ja", "no", "pt", "es", "sv", "tr", "vi"};
    if (platformSpeechCodes.contains(code))
        return {"apple_on_device"};
    return {};
}

// The extras follow the shared ids: "de" gets 8 + 3 = 11, "fr" 8 + 1 = 9, and "af" just the 8.
QStringList modelsFor(const QString& code)
{
    if (code == "en")
        return kEnglishModels;
    return kMultilingualModels + extraModels(code);
}

} // namespace

const QList<LanguageOption>& LanguageUtils::whisperLanguages()
{
    // Built on the first call, and only once even if threads race to it. The model lists above
    // must be initialised by then, so don't call this from another file's static initialiser.
    static const QList<LanguageOption> table = [] {
        QList<LanguageOption> options;
        for (const Row& row : kRows) {
            const QString code = QString::fromUtf8(row.code);
            options.append({code, QString::fromUtf8(row.label), QString::fromUtf8(row.flag), modelsFor(code)});
        }
        return options;
    }();
    return table;
}

QList<LanguageOption> LanguageUtils::languagesForModel(const SottovoxModel* model)
{
    if (!model || model->modelType() == ModelType::whisperCpp)
        return whisperLanguages();
    QList<LanguageOption> offered;
    // Both tests must pass, so a model's own offered languages can only narrow the table's answer,
    // never add to it; an id no row lists gives an empty result.
    for (const LanguageOption& option : whisperLanguages())
        if (option.forModels.contains(model->id())
            && (!model->offeredLanguages() || model->offeredLanguages()->contains(option.id)))
            offered.append(option);
    return offered;
}

// "auto" is found like any other row, while "EN" or an empty code matches none and gives nullopt.
std::optional<LanguageOption> LanguageUtils::findLanguage(const QString& code)
{
    for (const LanguageOption& option : whisperLanguages())
        if (option.id == code)
            return option;
    return std::nullopt;
}
