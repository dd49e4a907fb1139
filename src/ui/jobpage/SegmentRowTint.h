#pragma once

#include <QString>

class TranscribeSegment;

// The background of a transcript row; the first that applies wins, in this order.
enum class SegmentRowTint {
    current,
    editing,
    favorite,
    none,
};

// Playing beats editing beats favourite.
SegmentRowTint segmentRowTint(const TranscribeSegment* segment, const TranscribeSegment* current,
                              const TranscribeSegment* editing);
// "current", "editing", "favorite" or "none", as the views name the backgrounds.
QString segmentRowTintName(SegmentRowTint tint);
