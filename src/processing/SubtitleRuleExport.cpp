/*
 * Builds the export table in one pass: the job's cues are read, their timing is fixed as a whole,
 * and each resulting cue becomes one row with its text and translation wrapped alike.
 */
#include "processing/SubtitleRuleExport.h"

#include "processing/JobSubtitleCues.h"
#include "processing/SubtitleFixTiming.h"

namespace SubtitleRuleExport {

namespace {

QString wrapped(const QString& text, int maxLineLength)
{
    return SubtitleRuleCheck::lines(text, maxLineLength).join(QLatin1Char('\n'));
}

}

std::shared_ptr<const SegmentExportTable> table(TranscribeJob& job, const SubtitleRules& rules, bool withTranslations,
                                                bool favoritesOnly)
{
    const JobSubtitleCues cues(job);
    const SubtitleFixTiming::Result fixed = SubtitleFixTiming::fix(cues.cues(), rules);
    auto made = std::make_shared<SegmentExportTable>();
    for (const SubtitleCue& cue : fixed.cues) {
        // Filtered after the fix, so the timing is worked out with the neighbours that are left
        // out here.
        if (favoritesOnly && !cue.favorite)
            continue;
        // Empty both when translations are not wanted and when the cue has none.
        const std::optional<QString> translation =
            withTranslations && cue.translation ? std::optional(wrapped(*cue.translation, rules.maxLineLength))
                                                : std::nullopt;
        made->append(float(cue.start), float(cue.end), cues.speaker(cue.speaker), wrapped(cue.text, rules.maxLineLength),
                     translation);
    }
    return made;
}

}
