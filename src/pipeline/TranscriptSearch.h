#pragma once

#include "pipeline/SearchRule.h"
#include "pipeline/SegmentMatch.h"

#include <QList>
#include <QString>

class TranscribeSegment;

// Finding and replacing a keyword in a transcript by a rule (no locale: accents count). The count, the
// marks and Replace All all take their hits from occurrences(), so they agree.
// A segment's text is searched, then its translation; its original text never.
class TranscriptSearch {
public:
    TranscriptSearch() = delete;

    // Where the keyword occurs in one text, left to right and not overlapping; each hit is keyword.size() long.
    static QList<qsizetype> occurrences(const QString& text, const SearchRule& rule);
    // Hits in segment order, text before translation, none overlapping; none for an empty keyword.
    static QList<SegmentMatch> findMatches(const QList<TranscribeSegment*>& segments, const SearchRule& rule);
    // The text with every hit replaced; a hit replaced by nothing takes one space beside it along.
    static QString replaced(const QString& text, const SearchRule& rule, const QString& replacement);
    // Replaces every hit in the segments' texts and translations; an empty keyword changes nothing.
    static void replaceAll(const QList<TranscribeSegment*>& segments, const SearchRule& rule,
                           const QString& replacement);
};
