/*
 * Strips whisper.cpp's bracketed markers from text and tells marker tokens from spoken ones, going
 * by the shape of the text alone.
 */
#include "engines/whispercpp/WhisperCppSpecialTokens.h"

#include <QRegularExpression>

namespace {

QString trimSpacesAndTabs(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (first < last && blank(text[first]))
        ++first;
    while (last > first && blank(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

}

namespace WhisperCppSpecialTokens {

std::optional<QString> cleanSpecialTokensFromText(const std::optional<QString>& text)
{
    // Absent text stays absent, while text made only of markers comes back as an empty string.
    if (!text || text->isEmpty())
        return text;
    // Timestamps need their own pattern: "[_TT_150]" has no underscore before its closing bracket,
    // so anyMarker would leave it in.
    static const QRegularExpression timestamp(QStringLiteral("\\[_TT_\\d+\\]"));
    static const QRegularExpression anyMarker(QStringLiteral("\\[_[^\\]]*_\\]"));

    QString cleaned = *text;
    cleaned.remove(timestamp);
    for (const char* marker : {"[_BEG_]", "[_SOT_]", "[_EOT_]", "[_PREV_]"})
        cleaned.remove(QLatin1String(marker));
    cleaned.remove(anyMarker);
    // A marker between two spaces leaves both behind: "a [_BEG_] b" is now "a", two spaces, "b".
    cleaned.replace(QStringLiteral("  "), QStringLiteral(" "));
    return trimSpacesAndTabs(cleaned);
}

bool isMarkerToken(const QString& tokenText)
{
    if (tokenText.startsWith(QLatin1String("[_TT_")) && tokenText.endsWith(u']'))
        return true;
    return tokenText.startsWith(QLatin1String("[_")) && tokenText.endsWith(QLatin1String("_]"));
}

}
