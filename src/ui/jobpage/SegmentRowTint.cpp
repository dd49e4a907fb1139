/*
 * Picks a row's background by comparing segment pointers in order of precedence, and turns the
 * result into the string the views use.
 */
#include "ui/jobpage/SegmentRowTint.h"

#include "model/TranscribeSegment.h"

SegmentRowTint segmentRowTint(const TranscribeSegment* segment, const TranscribeSegment* current,
                              const TranscribeSegment* editing)
{
    // Has to come first: with no current segment, a null segment would otherwise equal current and
    // be tinted as playing.
    if (!segment)
        return SegmentRowTint::none;
    if (segment == current)
        return SegmentRowTint::current;
    if (segment == editing)
        return SegmentRowTint::editing;
    return segment->favorite() ? SegmentRowTint::favorite : SegmentRowTint::none;
}

QString segmentRowTintName(SegmentRowTint tint)
{
    switch (tint) {
    case SegmentRowTint::current:
        return QStringLiteral("current");
    case SegmentRowTint::editing:
        return QStringLiteral("editing");
    case SegmentRowTint::favorite:
        return QStringLiteral("favorite");
    case SegmentRowTint::none:
        break;
    }
    return QStringLiteral("none");
}
