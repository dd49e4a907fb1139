#pragma once

#include <QList>

class TranscribeSegment;

// Finding segments by time in a job's segments ordered by position (and therefore by start, without
// overlaps). Times are compared in double precision with the segments' times widened.
namespace SegmentLookup {

// The segment owning t: start < t <= end, so at a shared boundary the earlier one wins. Binary search.
TranscribeSegment* findSegmentAtTime(const QList<TranscribeSegment*>& ordered, double t);
// The index of the first segment with start <= t < end, or -1; the transport buttons' own rule.
qsizetype containingIndex(const QList<TranscribeSegment*>& ordered, double t);
// The last segment starting before t, or nullptr.
TranscribeSegment* lastStartingBefore(const QList<TranscribeSegment*>& ordered, double t);
// The first segment starting after t, or nullptr.
TranscribeSegment* firstStartingAfter(const QList<TranscribeSegment*>& ordered, double t);

} // namespace SegmentLookup
