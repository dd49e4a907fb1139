#pragma once

#include "processing/SubtitleRules.h"

#include <QString>

class TranscribeSegment;

// What the transcript shows of the subtitle rules beside a segment: its characters a second, and the rules
// it breaks (the gap rule looks at the segment after it), each named with its figures, for the tooltip.
class SegmentRuleMarks {
public:
    struct Mark {
        QString charactersPerSecond;
        // Empty while the segment keeps every rule.
        QString brokenRules;
    };

    static Mark of(const TranscribeSegment& segment, const TranscribeSegment* next, const SubtitleRules& rules);
};
