/*
 * Passes a text to the Compact Language Detector as UTF-8 and turns its answer into a language
 * code with a share of the text. An unknown language becomes an empty optional, so callers need
 * not know the detector's own constants.
 */
#include "processing/LanguageRecognizer.h"

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

namespace {

// The detector names simplified Chinese "zh"; the platform's codes carry the script.
QString bcp47Code(CLD2::Language language)
{
    const QString code = QString::fromLatin1(CLD2::LanguageCode(language));
    return code == QLatin1String("zh") ? QStringLiteral("zh-Hans") : code;
}

} // namespace

std::optional<LanguageRecognizer::Hypothesis> LanguageRecognizer::dominantLanguage(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    CLD2::CLDHints hints{nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
    CLD2::Language top3[3];
    int percent3[3];
    double normalizedScore3[3];
    int textBytes = 0;
    bool reliable = false;
    int validPrefixBytes = 0;
    // The true argument declares plain text, so the detector does not look for HTML tags to skip.
    const CLD2::Language language = CLD2::ExtDetectLanguageSummaryCheckUTF8(
        utf8.constData(), int(utf8.size()), true, &hints, 0, top3, percent3, normalizedScore3, nullptr, &textBytes,
        &reliable, &validPrefixBytes);
    if (language == CLD2::UNKNOWN_LANGUAGE || language == CLD2::TG_UNKNOWN_LANGUAGE)
        return std::nullopt;
    // The percentage belongs to top3[0]: 87 becomes 0.87. If the returned language is not that
    // entry, the probability is 0.
    return Hypothesis{bcp47Code(language), language == top3[0] ? percent3[0] / 100.0 : 0.0};
}
