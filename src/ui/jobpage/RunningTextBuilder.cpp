/*
 * Joins the displayed text of the given segments, in list order, into one HTML string and leaves
 * escaping and hit marks to SearchMarking.
 */
#include "ui/jobpage/RunningTextBuilder.h"

#include "model/TranscribeSegment.h"
#include "ui/jobpage/SearchMarking.h"

QString RunningTextBuilder::displayedText(const TranscribeSegment& segment, ViewMode mode)
{
    if (mode == ViewMode::translated)
        return segment.translatedText().value_or(QString());
    return segment.text();
}

QString RunningTextBuilder::build(const QList<TranscribeSegment*>& ordered, ViewMode mode, const Search& search)
{
    QString html;
    for (const TranscribeSegment* segment : ordered) {
        std::optional<SearchMarking::Emphasis> emphasis;
        const std::optional<SegmentMatch>& match = search.currentMatch;
        // A match kept from an earlier keyword is not emphasised: with a match of length 3 and a
        // keyword now 4 characters long, the lengths differ.
        if (match && match->segmentID == segment->id() && match->length == search.rule.keyword.size())
            emphasis = SearchMarking::Emphasis{match->start, search.bodyPointSize};
        html += SearchMarking::markedHtml(displayedText(*segment, mode), search.rule, search.markText, emphasis);
        html += QLatin1Char(' ');
    }
    return html;
}
