/*
 * Turns transcript text into HTML by walking the hits from left to right: the text before a hit is
 * escaped, the hit is escaped inside a span, and the rest follows the last one. Both overloads
 * depend on ascending hits, because the position reached never moves back.
 */
#include "ui/jobpage/SearchMarking.h"

#include "pipeline/TranscriptSearch.h"

#include <algorithm>

namespace {

QString plainMark(const QColor& markText)
{
    return QStringLiteral("<span style=\"background-color:#ffff00;color:%1\">").arg(markText.name());
}

} // namespace

QString SearchMarking::markedHtml(const QString& text, const QList<QPair<int, int>>& ranges, const QColor& markText)
{
    QString html;
    int from = 0;
    for (const auto& [start, length] : ranges) {
        const int end = std::min(int(text.size()), start + length);
        // Ranges that overlap never repeat text: after (2, 4) the position is 6, so (4, 4) marks
        // only 6 to 8 and (3, 2) is skipped.
        if (end <= from)
            continue;
        const int begin = std::max(from, start);
        html += escaped(text.mid(from, begin - from)) + plainMark(markText) + escaped(text.mid(begin, end - begin))
            + QLatin1String("</span>");
        from = end;
    }
    return html + escaped(text.mid(from));
}

QString SearchMarking::escaped(const QString& text)
{
    // Line breaks are replaced after escaping, otherwise the break tag itself would be escaped.
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
}

QString SearchMarking::markedHtml(const QString& text, const SearchRule& rule, const QColor& markText,
                                  const std::optional<Emphasis>& emphasis)
{
    const QList<qsizetype> hits = TranscriptSearch::occurrences(text, rule);
    const qsizetype length = rule.keyword.size();
    if (hits.isEmpty())
        return escaped(text);
    const QString plain = plainMark(markText);
    // The current hit stands out by an orange mark; its text keeps the marks' dark colour, which white on
    // yellow did not.
    const QString strong =
        QStringLiteral("<span style=\"background-color:#ff9f0a;color:%1;font-weight:bold;font-size:%2pt\">")
            .arg(markText.name())
            .arg(emphasis ? emphasis->pointSize : 0);
    QString html;
    qsizetype from = 0;
    for (const qsizetype start : hits) {
        html += escaped(text.mid(from, start - from));
        // Only an exact start match gets the strong mark, so the size 0 set without an emphasis is
        // never used.
        html += emphasis && emphasis->start == start ? strong : plain;
        html += escaped(text.mid(start, length));
        html += QLatin1String("</span>");
        from = start + length;
    }
    return html + escaped(text.mid(from));
}
