#include "pipeline/TranscriptSearch.h"

#include "model/TranscribeSegment.h"

namespace {

void appendMatches(QList<SegmentMatch>& matches, const QString& segmentId, const QString& text, const QString& keyword)
{
    for (const qsizetype found : TranscriptSearch::occurrences(text, keyword))
        matches.append({QUuid::createUuid(), segmentId, found, keyword.size()});
}

} // namespace

QList<qsizetype> TranscriptSearch::occurrences(const QString& text, const QString& keyword)
{
    QList<qsizetype> starts;
    if (keyword.isEmpty())
        return starts;
    for (qsizetype found = text.indexOf(keyword, 0, Qt::CaseInsensitive); found >= 0;
         found = text.indexOf(keyword, found + keyword.size(), Qt::CaseInsensitive))
        starts.append(found);
    return starts;
}

QList<SegmentMatch> TranscriptSearch::findMatches(const QList<TranscribeSegment*>& segments, const QString& keyword)
{
    QList<SegmentMatch> matches;
    if (keyword.isEmpty())
        return matches;
    for (const TranscribeSegment* segment : segments) {
        appendMatches(matches, segment->id(), segment->text(), keyword);
        if (const std::optional<QString> translated = segment->translatedText())
            appendMatches(matches, segment->id(), *translated, keyword);
    }
    return matches;
}

void TranscriptSearch::replaceAll(const QList<TranscribeSegment*>& segments, const QString& keyword,
                                  const QString& replacement)
{
    if (keyword.isEmpty())
        return;
    for (TranscribeSegment* segment : segments) {
        segment->setText(QString(segment->text()).replace(keyword, replacement, Qt::CaseInsensitive));
        if (const std::optional<QString> translated = segment->translatedText())
            segment->setTranslatedText(QString(*translated).replace(keyword, replacement, Qt::CaseInsensitive));
    }
}
