#pragma once

#include "pipeline/SegmentMatch.h"

#include <QList>
#include <QString>

class TranscribeSegment;

// Finding and replacing a keyword in a transcript, ignoring case (no locale: accents count).
// A segment's text is searched, then its translation; its original text never.
class TranscriptSearch {
public:
    TranscriptSearch() = delete;

    // Where the keyword occurs in one text, left to right and not overlapping; each hit is keyword.size() long.
    static QList<qsizetype> occurrences(const QString& text, const QString& keyword);
    // Hits in segment order, text before translation, none overlapping; none for an empty keyword.
    static QList<SegmentMatch> findMatches(const QList<TranscribeSegment*>& segments, const QString& keyword);
    // Replaces every occurrence in the segments' texts and translations; an empty keyword changes nothing.
    static void replaceAll(const QList<TranscribeSegment*>& segments, const QString& keyword,
                           const QString& replacement);
};
