#pragma once

#include "pipeline/ViewMode.h"

#include <QString>

class TranscribeJob;

// The text the transcript panel's Copy puts on the clipboard, in the job's display mode: in "segments"
// each segment's text (with its translation on the next line while translations are shown), segments
// apart by a blank line; in "text" the chosen text of each segment joined by single spaces.
namespace TranscriptCopy {

QString text(TranscribeJob& job, ViewMode selectedMode);
// Puts a non-empty text on the clipboard and says so on standard output; false for an empty one,
// which leaves the clipboard as it was.
bool copyToClipboard(TranscribeJob& job, ViewMode selectedMode);

} // namespace TranscriptCopy
