/*
 * Answers time queries over an ordered segment list without keeping state: one function halves the
 * list, the others walk it from one end and stop at the first match.
 */
#include "ui/jobpage/SegmentLookup.h"

#include "model/TranscribeSegment.h"

namespace SegmentLookup {

TranscribeSegment* findSegmentAtTime(const QList<TranscribeSegment*>& ordered, double t)
{
    qsizetype lo = 0;
    // An empty list makes this -1, so the loop is skipped and the result is nullptr.
    qsizetype hi = ordered.size() - 1;
    while (lo <= hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        TranscribeSegment* segment = ordered.at(mid);
        const double start = segment->start();
        if (start < t && t <= double(segment->end()))
            return segment;
        // With segments 0–2, 2–5 and 5–7, t = 2 first meets 2–5, fails start < t, and goes left to
        // find 0–2.
        if (t <= start)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return nullptr;
}

qsizetype containingIndex(const QList<TranscribeSegment*>& ordered, double t)
{
    for (qsizetype i = 0; i < ordered.size(); ++i)
        if (double(ordered.at(i)->start()) <= t && t < double(ordered.at(i)->end()))
            return i;
    return -1;
}

TranscribeSegment* lastStartingBefore(const QList<TranscribeSegment*>& ordered, double t)
{
    for (qsizetype i = ordered.size() - 1; i >= 0; --i)
        if (double(ordered.at(i)->start()) < t)
            return ordered.at(i);
    return nullptr;
}

TranscribeSegment* firstStartingAfter(const QList<TranscribeSegment*>& ordered, double t)
{
    for (TranscribeSegment* segment : ordered)
        if (double(segment->start()) > t)
            return segment;
    return nullptr;
}

} // namespace SegmentLookup
