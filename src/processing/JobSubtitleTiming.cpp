/*
 * Runs the timing rules over cues read from a job's segments and puts the outcome back. Each
 * operation builds its own JobSubtitleCues and writes through that same object, because a cue's
 * source is an index into the segments it read.
 */
#include "processing/JobSubtitleTiming.h"

#include "processing/JobSubtitleCues.h"
#include "processing/SubtitleTimeShift.h"

namespace {

Status written(ModelContext& context, const JobSubtitleCues& job, const Result<QList<SubtitleCue>>& changed)
{
    // An error goes back before write is reached, so neither segments nor context are touched; an
    // empty Status means success.
    if (!changed)
        return changed.error();
    job.write(context, changed.value());
    return std::nullopt;
}

} // namespace

SubtitleFixTiming::Summary JobSubtitleTiming::fixTiming(ModelContext& context, TranscribeJob& job,
                                                        const SubtitleRules& rules)
{
    const JobSubtitleCues cues(job);
    const SubtitleFixTiming::Result fixed = SubtitleFixTiming::fix(cues.cues(), rules);
    // An unchanged result skips the write, which would also save the context.
    if (fixed.summary.changed())
        cues.write(context, fixed.cues);
    return fixed.summary;
}

Status JobSubtitleTiming::shift(ModelContext& context, TranscribeJob& job, qsizetype from, double seconds)
{
    const JobSubtitleCues cues(job);
    return written(context, cues, SubtitleTimeShift::shift(cues.cues(), from, seconds));
}

Status JobSubtitleTiming::changeFrameRate(ModelContext& context, TranscribeJob& job, double fromRate, double toRate)
{
    const JobSubtitleCues cues(job);
    return written(context, cues, SubtitleTimeShift::changeFrameRate(cues.cues(), fromRate, toRate));
}
