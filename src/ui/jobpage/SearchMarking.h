#pragma once

#include "pipeline/SearchRule.h"

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// Transcript text as rich text with the search term's hits marked. The text is escaped before the
// marks go in, so markup or entities typed into a transcript show as typed and cannot break the marks.
class SearchMarking {
public:
    SearchMarking() = delete;

    // One hit drawn apart from the others: bold, white, at the body size (the running text's current hit).
    struct Emphasis {
        qsizetype start = 0;
        int pointSize = 13;
    };

    // The rule's hits (those the search counts) on yellow in the given text colour; an empty keyword marks
    // nothing. Line breaks become <br>.
    static QString markedHtml(const QString& text, const SearchRule& rule, const QColor& markText,
                              const std::optional<Emphasis>& emphasis = std::nullopt);
    // The given ranges (start, length; sorted, overlaps merged) marked as the plain hits are.
    static QString markedHtml(const QString& text, const QList<QPair<int, int>>& ranges, const QColor& markText);
    // The text escaped for rich text, nothing marked.
    static QString escaped(const QString& text);
};
