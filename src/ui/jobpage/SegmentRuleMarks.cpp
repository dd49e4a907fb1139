/*
 * Turns a segment and its successor into subtitle cues, has SubtitleRuleCheck measure them, and
 * formats the results as display text.
 */
#include "ui/jobpage/SegmentRuleMarks.h"

#include "model/TranscribeSegment.h"

#include <cmath>

namespace {

SubtitleCue cueOf(const TranscribeSegment& segment)
{
    return SubtitleCue{segment.start(), segment.end(), segment.text()};
}

} // namespace

SegmentRuleMarks::Mark SegmentRuleMarks::of(const TranscribeSegment& segment, const TranscribeSegment* next,
                                            const SubtitleRules& rules)
{
    // The segment is always cue 0, the index describe is given below; the last segment simply has
    // no second cue.
    QList<SubtitleCue> cues{cueOf(segment)};
    if (next)
        cues.append(cueOf(*next));
    const double speed = SubtitleRuleCheck::charactersPerSecond(cues.first());
    Mark mark;
    // An infinite speed gets its own text, since number formatting would print "inf".
    mark.charactersPerSecond = std::isinf(speed) ? QStringLiteral("∞ cps")
                                                 : QStringLiteral("%1 cps").arg(speed, 0, 'f', 1);
    mark.brokenRules = SubtitleRuleCheck::describe(cues, 0, rules).join(u'\n');
    return mark;
}
