#pragma once

#include "model/Result.h"
#include "processing/SubtitleFixTiming.h"

class ModelContext;
class TranscribeJob;

// The subtitle timing tools applied to a job's segments and saved at once: what the job page's menu, the
// exports and scrivora-cli run alike. A refused change leaves the job as it was.
class JobSubtitleTiming {
public:
    static SubtitleFixTiming::Summary fixTiming(ModelContext& context, TranscribeJob& job, const SubtitleRules& rules);
    // Every time from the segment at position from (in order) on.
    static Status shift(ModelContext& context, TranscribeJob& job, qsizetype from, double seconds);
    static Status changeFrameRate(ModelContext& context, TranscribeJob& job, double fromRate, double toRate);
};
