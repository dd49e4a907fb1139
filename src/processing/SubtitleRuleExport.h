#pragma once

#include "model/SegmentExportTable.h"
#include "processing/SubtitleRules.h"

#include <memory>

class TranscribeJob;

// A job's cues brought within the subtitle rules for one SRT or VTT file, the job left as it is: Fix Timing's
// splits, merges and ends, then each cue's text wrapped into lines of at most the rules' line length.
namespace SubtitleRuleExport {

std::shared_ptr<const SegmentExportTable> table(TranscribeJob& job, const SubtitleRules& rules, bool withTranslations,
                                                bool favoritesOnly);

}
